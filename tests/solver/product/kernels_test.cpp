// The levels' tables: each names its level and holds exactly the forms of its
// instruction sets, with the sizes its fold and transforms were measured with; and the
// modulus facts the plan hands the tree.
#include "solver/product/kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "solver/cpu/features.hpp"
#include "solver/product/modulus_class.hpp"

namespace {

using solver::cpu::IsaLevel;

// Which optional forms each level's table holds, and its sizes (x86-64: off it every
// table is the portable one, under its own level's name).
TEST(ProductKernels, EachLevelHoldsTheFormsOfItsInstructionSets) {
  const struct {
    IsaLevel level;
    bool narrow_lanes, double_lanes;  // the 32-bit-lane forms (AVX2), the double lanes (FMA)
    bool explicit_crt;                // the node's step by the explicit CRT (FMA)
    const solver::ProductMinSizes* sizes;
  } rows[] = {
      {IsaLevel::kPortable, false, false, false, &solver::kProductMinSizesPortable},
      {IsaLevel::kAvx2, true, false, false, &solver::kProductMinSizesAvx2},
      {IsaLevel::kFma, true, true, true, &solver::kProductMinSizesFma},
      {IsaLevel::kAvx512, true, true, true, &solver::kProductMinSizesAvx512},
  };
  for (const auto& row : rows) {
    const solver::ProductKernels& k = solver::ProductKernelsOf(row.level);
    SCOPED_TRACE(solver::cpu::LevelName(row.level));
    EXPECT_EQ(k.level, row.level);
#if defined(__x86_64__)
    const bool narrow_lanes = row.narrow_lanes, double_lanes = row.double_lanes, explicit_crt = row.explicit_crt;
    const solver::ProductMinSizes& sizes = *row.sizes;
#else
    const bool narrow_lanes = false, double_lanes = false, explicit_crt = false;
    const solver::ProductMinSizes& sizes = solver::kProductMinSizesPortable;
#endif
    EXPECT_EQ(k.vector_length > 1, narrow_lanes);
    EXPECT_EQ(k.narrow_leaves != nullptr, narrow_lanes);
    EXPECT_EQ(k.combine_digit_pairs != nullptr, narrow_lanes);
    EXPECT_EQ(k.double_lane_leaves != nullptr, double_lanes);
    EXPECT_EQ(k.combine_digits != nullptr, double_lanes);
    EXPECT_EQ(k.combine_residues != nullptr, explicit_crt);
    EXPECT_EQ(k.min_sizes.small_modulus, sizes.small_modulus);
    EXPECT_EQ(k.min_sizes.transform_prime, sizes.transform_prime);
    EXPECT_EQ(k.min_sizes.narrow, sizes.narrow);
    EXPECT_EQ(k.min_sizes.wide, sizes.wide);
    EXPECT_EQ(k.min_sizes.four_primes_double_lanes, sizes.four_primes_double_lanes);
    EXPECT_EQ(k.min_sizes.four_or_five_primes, sizes.four_or_five_primes);
    EXPECT_EQ(k.min_sizes.compare_fold, sizes.compare_fold);
    EXPECT_EQ(solver::LeastMinSize(k.min_sizes), sizes.compare_fold);
  }
}

// The facts of a modulus: the 2-adic order of p - 1 exactly for the odd primes below
// 2^31, 0 for every other p; and with its class given, the same (no second test where
// the class says transform prime).
TEST(ProductModulus, TransformOrderOfTheTransformPrimesOnly) {
  const struct {
    std::uint64_t p;
    int order;
  } rows[] = {
      {1, 0},
      {2, 0},
      {3, 1},
      {7681, 9},
      {65'537, 16},
      {998'244'353, 23},
      {469'762'049, 26},
      {1'000'000'007, 1},
      {(std::uint64_t{1} << 31) - 1, 1},
      {(std::uint64_t{1} << 31) + 11, 0},  // prime, but above 2^31
      {2'013'265'921, 27},                 // 15 * 2^27 + 1
      {3'221'225'473, 0},                  // 3 * 2^30 + 1, prime above 2^31
      {4'611'686'014'132'420'609, 0},      // (2^31 - 1)^2
      {998'244'353ull * 3, 0},
      {1 << 20, 0},
      {std::uint64_t{1} << 63, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(solver::ProductModulus(row.p).transform_order, row.order) << row.p;
    const solver::ModulusClass c = solver::ClassOf(row.p);
    EXPECT_EQ(solver::ProductModulus(row.p, c).transform_order, row.order) << row.p;
  }
  // The test's result is remembered for the last p: the same facts asked again at once,
  // and alternating between moduli of other classes, in both orders.
  const std::size_t count = std::size(rows);
  for (std::size_t i = 0; i < 2 * count * count; ++i) {
    const auto& row = rows[i % 2 == 0 ? (i / 2) % count : (i / 2) / count];
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(solver::ProductModulus(row.p).transform_order, row.order) << row.p << ", step " << i;
      EXPECT_EQ(solver::ProductModulus(row.p, solver::ClassOf(row.p)).transform_order, row.order) << row.p;
    }
  }
}

}  // namespace
