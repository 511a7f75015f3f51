#pragma once
// The moduli's classes and facts, in one place: every threshold on p = |m| that chooses a form
// of the product engine or the size from which it beats the fold, each with its
// reason. The sizes measured per class are in min_sizes, one set per level's table
// (solver/product/kernels.hpp).

#include <cstddef>
#include <cstdint>

#include "solver/fold/fold_kernel.hpp"

namespace solver {

// The fold's bands (solver/fold/fold_kernel.hpp) are classes of their own: below
// kFoldSmallBelow its kernels first fold each sum's high half, and above
// kFoldCompareAbove its quotient is found by one comparison, its cheapest steps. There
// the product's bound leaves every value past the first two 0, so the tree, which
// leaves out its zeros, takes O(n).

// A transform prime p with 2^kDirectTransformOrder | p - 1 (998,244,353: 23) takes the
// product's every transform modulo p itself, up to N = 2^23 + 1, with no CRT primes.
inline constexpr int kDirectTransformOrder = 20;

// A transform prime p whose 2-adic order is below kLeastDirectOrder (10^9 + 7: 1) takes
// the CRT primes for every product longer than its transforms (solver/product/tree/tree.cpp):
// blocks of its short transforms would cost more than they save.
inline constexpr int kLeastDirectOrder = 8;

// The 32-bit lanes' Montgomery products need an odd modulus below 2^31: the leaves in
// them, and Garner's digits reduced to residues modulo p in them (ValueResidues).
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
  kSmall,                  // p < kFoldSmallBelow, the fold's small band
  kTransformPrime,         // an odd prime p < 2^31 with 2^kDirectTransformOrder | p - 1
  kNarrow,                 // other p <= kNarrowTo: two or three primes
  kWide,                   // kNarrowTo < p <= kThreePrimesTo: three primes
  kFourPrimesDoubleLanes,  // kThreePrimesTo < p, FitsDoubleLanes(p): the leaves in double lanes
  kFourOrFivePrimes,       // the rest up to kFoldCompareAbove
  kCompareFold,            // p > kFoldCompareAbove: the fold's comparisons against an O(n) tree
};

// The class of p >= 2. The primality test (O(log p)) runs only for odd p < 2^31 with
// 2^kDirectTransformOrder | p - 1, after the cheap tests, and not again for the same p
// as the thread's last; O(1) for every other p.
ModulusClass ClassOf(std::uint64_t p);

// p with what the product tree needs to know of it, found once per case: whether it is a
// transform prime, whose own transforms may take the tree's products.
struct ProductModulus {
  // The facts of p, 1 <= p <= 2^63, testing p for primality when it is odd and below
  // 2^31 (O(log p)) and not the thread's last p tested. Implicit: a modulus is one.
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
  std::size_t compare_fold;
};

// The size of class c in sizes. O(1).
std::size_t MinSizeOf(const ProductMinSizes& sizes, ModulusClass c);

// The least of sizes: below it every case takes the fold, whatever its modulus. O(1).
std::size_t LeastMinSize(const ProductMinSizes& sizes);

// Each set below is measured on an AMD EPYC Zen 5 (family 26, model 2) running its
// level's code (product_path_bench --level=NAME, medians of 3, values other than 0 as
// the choice counts them; bench/README.md has the tables); the sizes are the least
// from which the tree is faster at every larger size measured, for the slowest modulus
// of the class. Above 2^62 the guard leaves every value past the first two 0, so the fold
// keeps at most two values there (FoldedValues) and the set's size is never reached.

// The portable fold and tree (--level=portable; the fold 1.08 ns a step below 2^62):
// from 320 below 2^15 (32,749: 0.85 at 320, 1.21 at 258; 97 from 64), 160 modulo
// 998,244,353 (0.79 at 160, 1.12 at 130), 640 with two or three primes (10^9 + 7: 0.81
// at 640, 1.06 at 514) and with three above 2^32 (2^40 - 87: 0.79 at 640, 1.05 at 514),
// 768 with four below 2^50 (2^48 + 1: 0.90 at 768, 1.08 at 640) and with five (2^62 -
// 57: 0.95 at 768, 1.13 at 640). Also the sizes off x86-64, where no level but this one
// runs.
inline constexpr ProductMinSizes kProductMinSizesPortable = {320, 160, 640, 640, 768, 768, 64};

// AVX2 without FMA (--level=avx2): the portable fold below 2^62 against AVX2's
// transforms, so the tree wins far sooner: from 96 below 2^15 (32,749: 0.85 at 96, 1.05
// at 64), 64 modulo 998,244,353 (0.81 at 64, 1.62 at 48), 128 with two or three primes
// (10^9 + 7: 0.48 at 128, 1.12 at 96) and with three above 2^32 (2^40 - 87: 0.68 at
// 128, 1.00 at 96), 160 with four below 2^50 (2^48 + 1: 0.81 at 160, 1.10 at 130) and
// with five (2^62 - 57: 0.89 at 160, 1.27 at 130).
inline constexpr ProductMinSizes kProductMinSizesAvx2 = {96, 64, 128, 128, 160, 160, 64};

// AVX2 and FMA (--level=fma; the fold takes 2.2-3 times as long per step as at the
// AVX-512 level, the tree 1.1-1.3 times): from 192 below 2^15, modulo 998,244,353 and
// 10^6 + 3 (0.54-0.81 at 192) and with three primes above 2^32 (2^32 + 15, 2^40 - 87:
// 0.86-0.87 at 192, 0.92-0.96 at 258); from 320 with three below 2^32 (10^9 + 7: 0.65
// at 320, 1.11 at 258) and with four below 2^50 (2^48 + 1: 0.76 at 320, 1.23 at 258);
// from 640 with five (2^62 - 57: 1.00 at 514, 0.76 at 640; again with every value
// other than 0: 0.94 at 514, 0.70 at 640). Also where the CPU has AVX-512F without DQ.
inline constexpr ProductMinSizes kProductMinSizesFma = {192, 192, 320, 256, 320, 640, 64};

// The AVX-512 fold and tree (--level=avx512; the leaves sixteen and eight at a time):
// from 320 values for 97 and 32,749 (tree / fold 0.92 at 256 for 97, 32,749 from 320)
// and modulo 998,244,353; with two or three primes from 384 (10^9 + 7: 0.81-0.83 at
// 384, 1.02 at 320, 0.89-0.90 at 514); with three above 2^32 from 448 (2^32 + 15,
// 2^40 - 87: 0.97-0.98 at 384, 0.84-0.86 at 448, 0.90-0.95 at 514); with four below
// 2^50 from 640 (2^48 + 1: 0.89 at 640, 1.18-1.19 at 514); with five from 1,280
// (2^62 - 57: 0.87 at 1,280, 0.96-0.98 at 1,024, 1.10-1.11 at 1,026). Two runs, medians
// of 3 and 5.
inline constexpr ProductMinSizes kProductMinSizesAvx512 = {320, 320, 384, 448, 640, 1280, 64};

}  // namespace solver
