#pragma once
// The leaves of the product tree (solver/product/tree/tree.hpp): the elementary symmetric
// sums of a few values, multiplied out directly. Folding a value x into the sums
// e_1 ... e_i of the values before it gives e_k + x e_(k-1) (e_0 = 1), so a leaf of
// m values takes m (m - 1) / 2 multiply-adds.
//
// The plain form reduces each multiply-add by a word modulus (word_modulus.hpp). The
// level's table (solver/product/kernels.hpp) may hold two vector forms for leaves of
// kVectorLeafSize values: for odd p < 2^31 (FitsNarrowLanes; AVX2 and AVX-512,
// solver/product/tree/leaf_lanes_avx2.hpp) eight or sixteen leaves at once, one per
// 32-bit lane, with Shoup's products by each value x, whose factor floor(x 2^32 / p)
// comes from x 2^32 mod p (Montgomery's product by 2^64 mod p) by one exact division,
// and with the sums kept below 2p where 4p < 2^32; for the other moduli below 2^50
// (FitsDoubleLanes; AVX2 and FMA, solver/product/tree/leaves_fma.cpp, and AVX-512,
// leaves_avx512.cpp) four or eight leaves at once, one per lane of doubles. Each gives
// the residues in [0, p), so all agree bit for bit.
//
// Leaf sizes. A leaf of m values costs (m - 1) / 2 multiply-adds per value, and each
// doubling of m saves the tree a level of products. With the plain form the tree's
// leaves have 16 values; the vector forms are cheap enough that 64 pays: over a solver
// run of 10^6 values modulo 998,244,353 and 10^9 + 7 the 32-bit lanes take 9 % and 8 %
// fewer instructions than 16 (callgrind) and 4-9 % less time, 32 between; over one
// modulo 2^32 + 15, 2^40 - 87 and 2^48 + 1 the double lanes take 6-8 % fewer
// instructions than 16 (32: 2-3 %) and up to 9 % less time.

#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/cpu/features.hpp"

namespace solver {

// The number of values of a full leaf: kVectorLeafSize where a vector form takes the
// leaves, kLeafSize elsewhere (LeafSize).
inline constexpr std::size_t kLeafSize = 16;
inline constexpr std::size_t kVectorLeafSize = 64;

// Montgomery's constants of an odd modulus q < 2^31, R = 2^32, for the 32-bit lanes.
struct LeafModulus {
  std::uint32_t q;
  std::uint32_t q_inv_neg;  // -1 / q mod 2^32
  std::uint32_t r2;         // 2^64 mod q
};

// The full leaves' size for level and p, 2 <= p <= 2^63: kVectorLeafSize when level's
// table has the vector form for p (above), kLeafSize otherwise. O(1).
std::size_t LeafSize(cpu::IsaLevel level, std::uint64_t p);

// In place, for one leaf of m = values.size() values (any m >= 0): on entry
// values[i] < p, on exit values[k - 1] = e_k(values) mod p, k = 1 ... m.
// 2 <= p <= 2^63. The plain form, the reference of the vector forms. O(m^2).
void PlainLeafSums(std::span<std::uint64_t> values, std::uint64_t p);

// PlainLeafSums of each leaf values[j length, (j + 1) length), j < values.size() / length,
// for 1 <= length and values.size() a multiple of length; values[i] < p,
// 2 <= p <= 2^63. Requires cpu::LevelSupported(level). When LeafSize(level, p) is a
// vector form's and length is at most that, that form takes eight (32-bit lanes) or
// four (double lanes) leaves at a time, the last fewer and leaves shorter than its own
// padded with zeros (which leave the sums as they are), at the cost of a group of full
// leaves; every other case takes the plain form, with the same results.
// O(values.size() length), and O(kVectorLeafSize^2) a group for a vector form.
void LeafSums(cpu::IsaLevel level, std::span<std::uint64_t> values, std::size_t length, std::uint64_t p);

}  // namespace solver
