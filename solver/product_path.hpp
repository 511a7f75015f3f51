#pragma once
// A subquadratic path to the folded table (solver/fold/fold.hpp) for the cases where no
// fold step can wrap and every value has the same sign.
//
// Why it is exact. Write p = |m| and fold values of one sign with no wrap. For
// values >= 0 every product and sum is >= 0, so each truncating remainder is the
// ordinary residue and a[k-1] = e_k mod p. For values <= 0, e_k has the sign (-1)^k
// and so do its partial sums: folding x = -|x| computes a[j-1] * x + a[j], the sum
// of two terms of the sign (-1)^(j+1), and the remainder keeps that sign; by
// induction a[k-1] = (-1)^k * (e_k(|x_1|, ..., |x_n|) mod p). Either way the
// residues e_k(|x|) mod p are the coefficients of prod (t + |x_i|) mod p, which
// solver/product/tree.hpp builds by a product tree.
//
// When no step wraps. The first fold meets x_1 unreduced: it computes x_1 * x_2 and
// x_1 + x_2, i.e. |x_1| * |x_2| (>= 0) and a sum of magnitude |x_1| + |x_2| with
// the values' sign, which may reach 2^63 only when it is negative. After it every
// entry is a remainder, of magnitude <= p - 1. Each later value x is then met by
// a[0] * x + a[1], of magnitude up to (p - 1) * |x| + (p - 1) and >= 0 in both
// signs, and by products and sums no larger in magnitude. So the steps cannot wrap
// when
//   |x_1| * |x_2| <= 2^63 - 1,
//   |x_1| + |x_2| <= 2^63 - 1 (values >= 0) or <= 2^63 (values <= 0),
//   (p - 1) * (|x_i| + 1) <= 2^63 - 1 for every i >= 3.
// With p = 1 every remainder is 0, wrapped or not, and the table is all zeros.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace solver {

// Below ProductMinSize(m) values the quadratic fold kernel is faster than the
// product tree (bench/product_path_bench.cpp, figures in bench/README.md, "Solver:
// the product-tree shortcut"). Where the two break even depends on the kind of modulus and on the
// kernels the CPU runs, so there is one set of sizes per set of kernels, each size a
// round one a little above the crossings of its moduli.
struct ProductMinSizes {
  std::size_t small_modulus;             // |m| < 2^15, where the fold has no vector kernel
  std::size_t transform_prime;           // |m| a prime the transforms run modulo (998,244,353)
  std::size_t narrow;                    // other |m| <= 2^32: two or three primes
  std::size_t wide;                      // 2^32 < |m| <= 2^40 (three primes), |m| > 2^62
  std::size_t four_primes_double_lanes;  // 2^40 < |m| < 2^50: the leaves in double lanes
  std::size_t four_or_five_primes;       // 2^50 <= |m| <= 2^62
};

// With the AVX-512 fold and transforms (AMD EPYC Zen 5, family 26, model 2): break-even
// near 64-96 values when |m| < 2^15; near 448 modulo 998,244,353; near 768 with two
// primes (|m| below about 2^25) and 1,024 with three (10^9 + 7: the tree wins at 1,024
// and is within 4 % of the fold just past it, where its top transform doubles, ahead
// again from 1,280); near 1,280 with three primes above 2^32 (2^40 - 87, 2^32 + 15) and
// above 2^62, where the fold is portable again; near 1,800 with four (2^48 + 1) and 2,560
// with five (2^62 - 57), the size kept for four below 2^50 too (their leaves in double
// lanes not measured there). Also taken with the portable kernels, where both paths take
// about four times as long.
inline constexpr ProductMinSizes kProductMinSizesAvx512 = {128, 512, 1024, 1280, 2560, 2560};

// With the AVX2 fold and transforms (AMD EPYC Zen 3, family 25, model 1, radix-4
// transforms, 64-value vector leaves, the last groups of leaves padded): tree / fold
// near 64-96 values when |m| < 2^15 (0.34-0.45 at 128); modulo 998,244,353 1.63 at 160 and
// 0.53 at 192; with two or three primes 0.95-1.03 at 192-224, 0.44-0.69 at 256 and up to
// 1.08 just past it (10^9 + 7 at 258), 0.37-0.66 at 320; with three above 2^32 (2^32 + 15)
// 0.48-0.94 from 256, and above 2^62 (2^63 - 1, the fold portable there) 1.13 at 320 and
// 0.92 at 384; with the leaves in double lanes below 2^50 (2^40 - 87, 2^48 + 1) 0.49-0.68 at
// 256, 0.90-1.12 just past it, 0.56-0.79 at 320; with five (2^62 - 57) 0.91 at 512, 1.22 at
// 514, 0.67 at 640. Also taken with the AVX2 fold beside the AVX-512 transforms
// (AVX-512F without DQ), where the tree is faster still.
inline constexpr ProductMinSizes kProductMinSizesAvx2 = {128, 192, 320, 384, 320, 640};

// The set for the kernels this CPU runs: AVX2's when FoldTable's kernel is AVX2
// (FastestFoldKernel), AVX-512's otherwise. O(1).
const ProductMinSizes& ProductMinSizesOfThisCpu();

// The threshold of sizes for modulus m != 0. O(log |m|).
std::size_t ProductMinSize(std::int64_t m, const ProductMinSizes& sizes);

// ProductMinSize(m, ProductMinSizesOfThisCpu()).
std::size_t ProductMinSize(std::int64_t m);

// True when the table of (values, m) may be taken from ProductTable: values.size()
// >= 2, m != 0, and either |m| = 1 or all values >= 0 or all <= 0 (zeros fit both)
// with the bounds above. False otherwise, for any input (m = 0 included). O(n).
bool ProductApplies(std::span<const std::int64_t> values, std::int64_t m);

// The folded table, equal to FoldTableReference(values, m), computed from the
// product of the factors (t + |x_i|) modulo |m| (1 <= |m| <= 2^63), with the fastest
// transform kernel the CPU runs. Requires ProductApplies(values, m).
// O(n log^2 n) time; the table and at most about 12 k + 20 bytes of scratch per value,
// twiddles included (k <= 6 primes, solver/product/tree.hpp). Allocation failure throws
// std::bad_alloc.
std::vector<std::int64_t> ProductTable(std::span<const std::int64_t> values, std::int64_t m);

// MaxEntry(ProductTable(values, m)), computed in the values' own storage: on return they
// hold the sums' residues, no longer the values. Same requirement and cost, without
// the table's n words.
std::int64_t ProductAnswer(std::span<std::int64_t> values, std::int64_t m);

}  // namespace solver
