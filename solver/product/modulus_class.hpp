#pragma once
// The moduli's classes and facts, in one place: every threshold on p = |m| that chooses a form
// of the product engine or the size from which it beats the fold, each with its
// reason. The sizes measured per class are in min_sizes, one set per level's table
// (solver/product/kernels.hpp).

#include <cstddef>
#include <cstdint>

namespace solver {

// Below 2^15 the fold's vector kernels take their portable steps: their quotient
// estimates need |m| >= 2^15 (solver/fold/fold_kernel.cpp), so the fold is slowest there.
inline constexpr std::uint64_t kFoldVectorFrom = std::uint64_t{1} << 15;

// Above 2^62 the fold takes its portable steps again (a quotient of 0 or 1).
inline constexpr std::uint64_t kFoldVectorTo = std::uint64_t{1} << 62;

// A transform prime p with 2^kDirectTransformOrder | p - 1 (998,244,353: 23) takes the
// product's every transform modulo p itself, up to N = 2^23 + 1, with no CRT primes.
inline constexpr int kDirectTransformOrder = 20;

// A transform prime p whose 2-adic order is below kLeastDirectOrder (10^9 + 7: 1) takes
// the CRT primes for every product longer than its transforms (solver/product/tree/tree.cpp):
// blocks of its short transforms would cost more than they save.
inline constexpr int kLeastDirectOrder = 8;

// The 32-bit lanes' Montgomery products need an odd modulus below 2^31: the leaves in
// them, and Garner's digits reduced to residues modulo p in them (DigitResidues).
inline constexpr bool FitsNarrowLanes(std::uint64_t p) { return p % 2 == 1 && p < (std::uint64_t{1} << 31); }

// The double lanes hold residues and the halves of their products exactly below 2^50
// (solver/product/arithmetic/double_lanes_fma.hpp): the leaves and the node step from digits there.
inline constexpr bool FitsDoubleLanes(std::uint64_t p) { return p < (std::uint64_t{1} << 50); }

// The products' words fit 32-bit lanes up to 2^32: two or three CRT primes (the
// 32-bit node step); above 2^40 a product whose smaller child has 560 values or more
// takes four primes or more, five above 2^56 (CrtPrimeCount).
inline constexpr std::uint64_t kNarrowTo = std::uint64_t{1} << 32;
inline constexpr std::uint64_t kThreePrimesTo = std::uint64_t{1} << 40;

// The classes the product's sizes are measured for, p = |m| >= 2.
enum class ModulusClass {
  kSmall,                  // p < kFoldVectorFrom, where the fold has no vector kernel
  kTransformPrime,         // an odd prime p < 2^31 with 2^kDirectTransformOrder | p - 1
  kNarrow,                 // other p <= kNarrowTo: two or three primes
  kWide,                   // kNarrowTo < p <= kThreePrimesTo (three primes), p > kFoldVectorTo
  kFourPrimesDoubleLanes,  // kThreePrimesTo < p, FitsDoubleLanes(p): the leaves in double lanes
  kFourOrFivePrimes,       // the rest up to kFoldVectorTo
};

// The class of p >= 2. The primality test (O(log p)) runs only for odd p < 2^31 with
// 2^kDirectTransformOrder | p - 1, after the cheap tests; O(1) for every other p.
ModulusClass ClassOf(std::uint64_t p);

// p with what the product tree needs to know of it, found once per case: whether it is a
// transform prime, whose own transforms may take the tree's products.
struct ProductModulus {
  // The facts of p, 1 <= p <= 2^63, testing p for primality when it is odd and below
  // 2^31 (O(log p)). Implicit: a modulus is one.
  ProductModulus(std::uint64_t p);  // NOLINT(google-explicit-constructor)
  // The same for c = ClassOf(p), with no second test when c says p is a transform prime.
  ProductModulus(std::uint64_t p, ModulusClass c);

  std::uint64_t p;
  int transform_order;  // k, the largest with 2^k | p - 1, when IsNttPrime(p); else 0
};

// Below its class's size the quadratic fold kernel is faster than the product tree
// (bench/product_path_bench.cpp, figures in bench/README.md, "Solver: the product-tree
// shortcut"). Where the two break even depends on the class and on the kernels the CPU
// runs, so there is one set per level's table, each size a round one a little above
// the crossings of its moduli.
struct ProductMinSizes {
  std::size_t small_modulus;
  std::size_t transform_prime;
  std::size_t narrow;
  std::size_t wide;
  std::size_t four_primes_double_lanes;
  std::size_t four_or_five_primes;
};

// The size of class c in sizes. O(1).
std::size_t MinSizeOf(const ProductMinSizes& sizes, ModulusClass c);

// The least of sizes: below it every case takes the fold, whatever its modulus. O(1).
std::size_t LeastMinSize(const ProductMinSizes& sizes);

// With the AVX-512 fold and transforms (AMD EPYC Zen 5, family 26, model 2): break-even
// near 64-96 values when |m| < 2^15; near 448 modulo 998,244,353; near 768 with two
// primes (|m| below about 2^25) and 1,024 with three (10^9 + 7: the tree wins at 1,024
// and is within 4 % of the fold just past it, where its top transform doubles, ahead
// again from 1,280); near 1,280 with three primes above 2^32 (2^40 - 87, 2^32 + 15) and
// above 2^62, where the fold is portable again; near 1,800 with four (2^48 + 1) and 2,560
// with five (2^62 - 57), the size kept for four below 2^50 too (their leaves in double
// lanes not measured there). Also taken with the portable kernels, where both paths take
// about four times as long, and with AVX2 without FMA, where the fold is portable.
inline constexpr ProductMinSizes kProductMinSizesAvx512 = {128, 512, 1024, 1280, 2560, 2560};

// With the AVX2 fold and transforms (AMD EPYC Zen 3, family 25, model 1, radix-4
// transforms, 64-value vector leaves, the last groups of leaves padded): tree / fold
// near 64-96 values when |m| < 2^15 (0.34-0.45 at 128); modulo 998,244,353 1.63 at 160 and
// 0.53 at 192; with two or three primes 0.95-1.03 at 192-224, 0.44-0.69 at 256 and up to
// 1.08 just past it (10^9 + 7 at 258), 0.37-0.66 at 320; with three above 2^32 (2^32 + 15)
// 0.48-0.94 from 256, and above 2^62 (2^63 - 1, the fold portable there) 1.13 at 320 and
// 0.92 at 384; with the leaves in double lanes below 2^50 (2^40 - 87, 2^48 + 1) 0.49-0.68 at
// 256, 0.90-1.12 just past it, 0.56-0.79 at 320; with five (2^62 - 57) 0.91 at 512, 1.22 at
// 514, 0.67 at 640. The sizes of the fma level (the AVX2 fold needs FMA), also where the
// CPU has AVX-512F without DQ, where the tree is faster still.
inline constexpr ProductMinSizes kProductMinSizesAvx2 = {128, 192, 320, 384, 320, 640};

}  // namespace solver
