#include "solver/fold/fold_kernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "solver/fold/barrett.hpp"
#include "solver/fold/fold.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using Table = std::vector<std::int64_t>;
using solver::cpu::IsaLevel;

using test_data::kMax;
using test_data::kMin;
using test_data::kP;

// The kernels under test: one level's table, or (none) FoldTable's own choice.
using LevelCase = std::optional<IsaLevel>;
std::string NameOf(const LevelCase& c) { return c ? solver::cpu::LevelName(*c) : "dispatched"; }

const LevelCase kLevelCases[] = {std::nullopt, IsaLevel::kPortable, IsaLevel::kAvx2, IsaLevel::kFma, IsaLevel::kAvx512};

// Every test below runs once per level, against the plain reference; a level this CPU
// cannot run is skipped.
class FoldKernelTest : public testing::TestWithParam<LevelCase> {
 protected:
  void SetUp() override {
    const LevelCase& c = GetParam();
    if (c && !solver::cpu::LevelSupported(*c)) GTEST_SKIP() << test_support::WhyUnsupported(*c);
  }
  static Table Fold(std::span<const std::int64_t> values, std::int64_t m) {
    const LevelCase& c = GetParam();
    return c ? solver::FoldTableWith(*c, values, m) : solver::FoldTable(values, m);
  }
  static void ExpectMatch(const Table& values, std::int64_t m, const std::string& what) {
    ASSERT_EQ(Fold(values, m), solver::FoldTableReference(values, m)) << "m = " << m << ", " << what;
  }
};

INSTANTIATE_TEST_SUITE_P(Levels, FoldKernelTest, testing::ValuesIn(kLevelCases),
                         [](const testing::TestParamInfo<LevelCase>& info) { return NameOf(info.param); });

// Moduli at and around the edges of the bands (fold_kernel.cpp) and of each kernel's
// width classes, both signs.
std::vector<std::int64_t> EdgeModuli() {
  constexpr std::int64_t k2p31 = std::int64_t{1} << 31, k2p32 = std::int64_t{1} << 32, k2p62 = std::int64_t{1} << 62;
  std::vector<std::int64_t> moduli = {1,
                                      2,
                                      3,
                                      5,
                                      7,
                                      10,
                                      97,
                                      1000,
                                      10007,
                                      16383,
                                      16384,
                                      16385,
                                      32749,
                                      32767,
                                      32769,
                                      65521,
                                      kP,
                                      k2p31 - 1,
                                      k2p31 + 1,
                                      k2p32 - 5,
                                      k2p32 - 1,
                                      k2p32,
                                      k2p32 + 1,
                                      k2p32 + 2,
                                      k2p32 + 3,
                                      k2p32 + 15,
                                      2 * k2p32 - 1,
                                      2 * k2p32 + 1,
                                      k2p62 - 57,
                                      k2p62 - 1,
                                      k2p62,
                                      k2p62 + 1,
                                      k2p62 + 135,
                                      3 * (k2p62 / 2) - 1,
                                      kMax - 24,
                                      kMax - 1,
                                      kMax,
                                      kMin};
  for (int shift : {1, 4, 13, 15, 31, 33, 47, 52, 53, 61}) moduli.push_back(std::int64_t{1} << shift);
  const std::size_t count = moduli.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (moduli[i] != kMin) moduli.push_back(-moduli[i]);
  }
  return moduli;
}

// Values that sit on the edges of the wrap-around and of m: 0, +-1, the extremes,
// +-m, +-(m-1), +-(m+1), and m times powers of two.
std::vector<std::int64_t> EdgeValues(std::int64_t m) {
  const auto wrap = [](std::uint64_t u) { return static_cast<std::int64_t>(u); };
  const std::uint64_t um = static_cast<std::uint64_t>(m);
  std::vector<std::int64_t> values = {0, 1, -1, 2, -2, kMin, kMax, kMin + 1, kMax - 1};
  for (std::uint64_t delta : {0ULL, 1ULL, ~0ULL}) {
    values.push_back(wrap(um + delta));
    values.push_back(wrap(0 - (um + delta)));
  }
  for (int shift : {1, 20, 32, 40}) values.push_back(wrap(um << shift));
  return values;
}

TEST_P(FoldKernelTest, WorkedExamples) {
  for (const test_data::WorkedExample& example : test_data::kWorkedExamples)
    EXPECT_EQ(Fold(example.values, example.m), example.table) << "m = " << example.m;
}

TEST(Barrett, InverseBelowStaysInItsBand) {
  for (std::uint64_t magnitude :
       {1ULL, 2ULL, 3ULL, 16383ULL, 16384ULL, 1'000'000'007ULL, (1ULL << 62) - 1, (1ULL << 62) + 1, 1ULL << 63}) {
    const double inverse = solver::MakeBarrett(magnitude).inverse_below;
    // Exactly, in units of 2^(e-53): inverse = k units and 1 = one unit count.
    int e = 0;
    const double fraction = std::frexp(inverse, &e);  // inverse = fraction * 2^e, 1/2 <= fraction < 1
    const auto k = static_cast<unsigned __int128>(std::ldexp(fraction, 53));
    const unsigned __int128 one = static_cast<unsigned __int128>(1) << (53 - e);  // 53 - e <= 116
    ASSERT_LT(k * magnitude, one) << magnitude;
    const unsigned __int128 deficit_scaled = (one - k * magnitude) * 10 << 53;  // 10 * 2^53 * (1 - inverse * M)
    EXPECT_GT(deficit_scaled, 29 * one) << magnitude;
    EXPECT_LT(deficit_scaled, 91 * one) << magnitude;
  }
}

// The scalar step against the hardware remainder for every modulus magnitude class
// (the compare-only form where it applies, M > 2^62) and edge and random dividends.
TEST(Barrett, RemMatchesTruncRem) {
  std::mt19937_64 random(4);
  for (std::int64_t m : EdgeModuli()) {
    const solver::Barrett b = solver::MakeBarrett(solver::Magnitude(m));
    Table dividends = EdgeValues(m);
    for (int i = 0; i < 64; ++i) dividends.push_back(static_cast<std::int64_t>(random()));
    for (std::int64_t t : dividends) {
      ASSERT_EQ(solver::BarrettRem(t, b), solver::TruncRem(t, m)) << t << " rem " << m;
      if (b.magnitude > std::uint64_t{1} << 62) {
        ASSERT_EQ(solver::BarrettRem<solver::Reduction::kCompare>(t, b), solver::TruncRem(t, m)) << t << " rem " << m;
      }
    }
  }
}

// Every edge value as each single value after the first, and as the first, beside
// random neighbours: the plain first fold and every reduction path see the extremes.
TEST_P(FoldKernelTest, EdgeValuesUnderEdgeModuli) {
  std::mt19937_64 random(1);
  for (std::int64_t m : EdgeModuli()) {
    const Table edges = EdgeValues(m);
    for (std::int64_t first : edges) {
      for (std::int64_t second : edges) ExpectMatch(Table{first, second}, m, "pair");
    }
    // Every run of 3 to 8 edge values: tables that the AVX-512 level folds in one register.
    for (std::size_t n = 3; n <= 8; ++n) {
      for (std::size_t start = 0; start + n <= edges.size(); ++start)
        ExpectMatch(Table(edges.begin() + start, edges.begin() + start + n), m, "short, n = " + std::to_string(n));
    }
    // Edge values in shuffled order, long enough for whole vector blocks.
    Table values;
    for (int copy = 0; copy < 3; ++copy) values.insert(values.end(), edges.begin(), edges.end());
    for (int round = 0; round < 4; ++round) {
      std::shuffle(values.begin(), values.end(), random);
      ExpectMatch(values, m, "edge values, round " + std::to_string(round));
    }
  }
}

// Lengths around the vector kernels' blocks and rounds (AVX2: blocks of four, rounds
// of five, or of eight for the large moduli; AVX-512: blocks of eight, rounds of
// sixteen), full-range values and values near m.
TEST_P(FoldKernelTest, RandomValuesEveryLengthClass) {
  std::mt19937_64 random(2);
  std::vector<std::size_t> lengths = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 15, 16, 17, 21, 23,
                                      24, 25, 26, 31, 32, 33, 39, 40, 41, 47, 48, 49, 63, 64, 65, 80, 81};
  for (std::int64_t m : EdgeModuli()) {
    for (std::size_t n : lengths) {
      Table values(n);
      for (auto& v : values) v = static_cast<std::int64_t>(random());
      ExpectMatch(values, m, "full range, n = " + std::to_string(n));
      std::uniform_int_distribution<std::int64_t> near(-4, 4);
      for (auto& v : values) v = solver::WrapAdd(solver::WrapMul(m, near(random)), near(random));
      ExpectMatch(values, m, "near multiples of m, n = " + std::to_string(n));
    }
  }
}

// A few hundred values under random moduli of every size.
TEST_P(FoldKernelTest, LongRandomCases) {
  std::mt19937_64 random(3);
  for (int round = 0; round < 24; ++round) {
    const int bits = 2 + round * 61 / 23;  // 2 ... 63 bits of modulus
    std::int64_t m = static_cast<std::int64_t>(random() >> (64 - bits)) | (std::int64_t{1} << (bits - 2));
    if (round % 2 == 1) m = -m;
    Table values(300 + static_cast<std::size_t>(round));
    for (auto& v : values) v = static_cast<std::int64_t>(random());
    ExpectMatch(values, m, "round " + std::to_string(round));
  }
}

}  // namespace
