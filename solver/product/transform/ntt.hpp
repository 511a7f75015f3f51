#pragma once
// Number-theoretic transforms modulo an odd prime q < 2^31, for cyclic convolutions
// of power-of-two length L <= 2^k where 2^k divides q - 1.
//
// Arithmetic is Montgomery's with R = 2^32 (solver/product/arithmetic/arithmetic.hpp): every value
// stored in a transform is a residue in [0, q); MontMul(a, b) = a * b / R mod q. The twiddles are stored times R,
// so that MontMul by a twiddle is the plain product.
//
// The transform. ForwardTransform splits f mod (x^(2h) - c) into f mod (x^h - r) and
// f mod (x^h + r), r^2 = c, by the butterfly (lo + r * hi, lo - r * hi), from
// f mod (x^L - 1) down to the L residues f mod (x - c_j) = f(c_j), the L-th roots of
// unity in an order of their own (bit-reversed). Block j of a round, at any length,
// uses the one twiddle roots[j] = w^bitrev(j), w a primitive L_max-th root, j < L_max / 2
// (bitrev over log2(L_max / 2) bits): the children of the block of r = roots[j] are the
// blocks 2j and 2j + 1, whose twiddles are the square roots roots[2j] = sqrt(r) and
// roots[2j + 1] = sqrt(-r). So one table serves every length up to L_max, and as
// roots[j] = roots[j - m] * w^(L_max / 4m) for m <= j < 2m it is built in O(L_max).
// InverseTransform undoes the rounds in reverse, (A, B) -> (A + B, (A - B) / r), with a
// table of the inverses in the same order, which gives L * f. Pointwise products of two
// forward transforms, inverted, give the cyclic convolution times L / R
// (PointwiseProduct divides by R once).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/memory/large_allocator.hpp"
#include "solver/product/arithmetic/arithmetic.hpp"

namespace solver {

// The twiddle table of prime for lengths up to 2^log_max (log_max <= prime.order):
// 2^(log_max - 1) entries each, in Montgomery form, as described at the top.
// O(2^log_max).
// The tables are large blocks (solver/memory/large_allocator.hpp): at 2^20 points and
// more they are megabytes each, on huge pages where the system gives them.
struct NttRoots {
  NttPrime prime;
  LargeVector<std::uint32_t> roots;
  LargeVector<std::uint32_t> inverse_roots;  // inverse_roots[j] * roots[j] = 1 mod q
  // For j < roots.size() / 32, the twiddles of the blocks of 64 points or more, as the
  // pairs (w_j, floor(w_j 2^32 / q)) at [2j] and [2j + 1], w_j = roots[j] / 2^32 mod q
  // (resp. inverse_roots[j]): the vector rounds' Shoup products by one twiddle per block.
  LargeVector<std::uint32_t> shoup, inverse_shoup;
};
NttRoots MakeNttRoots(const NttPrime& prime, int log_max);

// Each operation below runs the transforms of the level's table (solver/product/
// kernels.hpp), named so that tests and benchmarks can run every level the CPU supports
// (cpu::LevelSupported), which each requires.

// In place, x.size() = L a power of two, 1 <= L <= 2 * t.roots.size() (or L = 1),
// entries in [0, q), results in [0, q). Requires cpu::LevelSupported(level).
// O(L log L).
void ForwardTransform(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x);
void InverseTransform(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x);

// ForwardTransform of 2L points whose upper L are zero, given the lower L in x.first(L)
// and x.size() = 2L: the first round leaves (lo, lo), and the rounds below it run on
// the two halves as the blocks 0 and 1 of their round (halves shorter than a vector
// transform's least length: the whole, zero-padded). Same requirements, 2 <= 2L.
void ForwardTransformOfLowerHalf(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x);

// The upper half alone of ForwardTransformOfLowerHalf's result: given the lower L
// points in x (x.size() = L, a power of two), in place, what that function leaves in
// the upper L of 2L points. The lower half is ForwardTransform of the L points (block
// 0 of the first round below the top, as for every block 0), so a caller that holds
// it need only transform this half. Requires 2L <= 2 * t.roots.size(). O(L log L).
void ForwardTransformUpperHalf(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x);

// a[i] = MontMul(a[i], b[i]) for i < a.size() = b.size(), entries in [0, q). O(L).
void PointwiseProduct(cpu::IsaLevel level, const NttPrime& prime, std::span<std::uint32_t> a,
                      std::span<const std::uint32_t> b);

// ForwardTransform(x) then PointwiseProduct(x, other), other.size() = x.size(),
// entries of both in [0, q); the same results. The vector forms multiply each block of
// the last rounds before it leaves the caches (AVX2's each tile in its registers),
// saving a pass over x. Same requirements as ForwardTransform; other must not overlap
// x. O(L log L).
void ForwardTransformTimes(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x,
                           std::span<const std::uint32_t> other);

// ForwardTransformOfLowerHalf(x) then PointwiseProduct(x, other), other.size() =
// x.size() = 2L >= 2, other's entries in [0, q) (x's upper half is not read); the
// same results, as ForwardTransformTimes. other must not overlap x. O(L log L).
void ForwardTransformOfLowerHalfTimes(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x,
                                      std::span<const std::uint32_t> other);

// The point where output i of a transform evaluates, in Montgomery form: outputs 2j
// and 2j + 1 are the values at roots[j] and at -roots[j]. i < 2 * t.roots.size().
static inline std::uint32_t TransformPoint(const NttRoots& t, std::size_t i) {
  const std::uint32_t r = t.roots[i / 2];
  return i % 2 == 0 ? r : t.prime.q - r;  // roots are units, never 0
}

// PointwiseProduct of a and b, and beside it the transform of a + b + x a b: for
// i < L = a.size() = b.size() = sum.size(), with a_i, b_i the entries on entry and
// w_i = TransformPoint(t, i),
//   a[i] = p_i = MontMul(a_i, b_i),
//   sum[i] = MontMul(a_i, k_a) + MontMul(b_i + MontMul(p_i, w_i), k_b) mod q.
// For a = c_a T(f), b = c_b T(g) (T a transform) that is
// sum = T(f) k_a c_a / R + (T(g) + x T(f) T(g) c_a / R) k_b c_b / R, so k_a, k_b < q
// choose its scale. L <= 2 * t.roots.size(); entries in [0, q). O(L).
void PointwiseProductAndSum(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> a,
                            std::span<const std::uint32_t> b, std::span<std::uint32_t> sum, std::uint32_t k_a,
                            std::uint32_t k_b);

// PointwiseProductAndSum(a, b, sum, k_a, k_b) then InverseTransform(a); the same
// results. The vector forms take the products and write the sums in the inverse's
// first pass modulo primes below 2^30 (AVX2's from 64 points on), saving a pass over a.
// a.size() a power of two within both functions' bounds; sum apart from a and b.
// O(L log L).
void InverseTransformOfProductAndSum(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> a,
                                     std::span<const std::uint32_t> b, std::span<std::uint32_t> sum, std::uint32_t k_a,
                                     std::uint32_t k_b);

// out[i] = (MontMul(w_i / 2^32, high) + MontMul(w_i mod 2^32, low)) mod q for the words
// w_i < 2^64 of words, i < words.size() = out.size(); high, low < q. With high = 2^96 c
// and low = 2^64 c (mod q) it is w_i * 2^32 * c mod q: a word reduced and scaled for
// a transform in one pass. O(n).
void LoadWords(cpu::IsaLevel level, const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high,
               std::uint32_t low, std::span<std::uint32_t> out);

}  // namespace solver
