#pragma once
// The vector forms of the leaves (solver/product/leaves.hpp), each compiled for its
// instruction sets in a file of its own and entered through LeafSums only when the CPU
// has them.

#include <cstdint>
#include <span>

namespace solver::leaves_kernels {

// Montgomery's constants of an odd modulus p < 2^31, R = 2^32.
struct LeafModulus {
  std::uint32_t p;
  std::uint32_t p_inv_neg;  // -1 / p mod 2^32
  std::uint32_t r2;         // 2^64 mod p
};

#if defined(__x86_64__)
// LeafSums of leaves of kVectorLeafSize values, eight at a time: values.size() a
// multiple of 8 kVectorLeafSize, values[i] < m.p. AVX2.
void LeafSumsAvx2(std::span<std::uint64_t> values, const LeafModulus& m);

// LeafSums of leaves of kWideLeafSize values, four at a time: values.size() a multiple
// of 4 kWideLeafSize, values[i] < p, 2 <= p < 2^50. AVX2 and FMA.
void WideLeafSumsFma(std::span<std::uint64_t> values, std::uint64_t p);
#endif

}  // namespace solver::leaves_kernels
