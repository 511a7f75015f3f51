#pragma once
// The vector forms of the node's step (solver/product/combine.hpp), each compiled for
// its instruction sets in a file of its own and entered only on CPUs that have them:
// CombineRow's when KernelSupported says so, and that of CrtReconstruction::CombineNode
// (solver/product/crt.hpp) from Garner's digits when the CPU has AVX2 and FMA.

#include <cstddef>
#include <cstdint>
#include <span>

namespace solver::combine_kernels {

#if defined(__x86_64__)
// CombineRow, same requirements, with AVX2.
void CombineRowAvx2(std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                    std::uint32_t p);

// Combine of the n = s.size() words of s, 2 <= n, 1 <= a <= n - a, with
// c_i = sum over t < K of rows[t stride + i] weights[t] mod p for i < n - 1: the digits
// rows[t stride + i] < 2^30, stride >= n - 1 (rows holds K rows of it), weights[0] = 1,
// weights[t] < p, 1 <= K = weights.size() <= 6, 2 <= p < 2^50, s's words below p.
// Four words a vector in double lanes; AVX2 and FMA. O(K n).
void CombineDigitsAvx2Fma(std::span<std::uint64_t> s, std::size_t a, const std::uint32_t* rows, std::size_t stride,
                          std::span<const std::uint64_t> weights, std::uint64_t p);
#endif

}  // namespace solver::combine_kernels
