#include "solver/product_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

#include "solver/case_answer.hpp"
#include "solver/cpu/features.hpp"
#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/parallel/workers.hpp"
#include "solver/product/kernels.hpp"
#include "solver/product/tree/tree.hpp"
#include "tests/testing/case_answers.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using solver::FoldTableReference;
using solver::Magnitude;
using solver::MaxEntry;
using solver::ProductAnswer;
using solver::ProductApplies;
using solver::ProductTable;
using test_answers::AnswerOf;
using test_data::kMax;
using test_data::kMin;
using test_data::kP;
using Table = std::vector<std::int64_t>;

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;  // 2^63

// The largest |x| a third or later value may have modulo p >= 2, found in 128-bit
// arithmetic: (p - 1) * (x + 1) <= 2^63 - 1.
std::uint64_t LaterBound(std::uint64_t p) {
  using U = unsigned __int128;
  std::uint64_t x = static_cast<std::uint64_t>(U{kTop - 1} / (p - 1) - 1);
  EXPECT_LE(U{p - 1} * (U{x} + 1), U{kTop - 1});
  EXPECT_GT(U{p - 1} * (U{x} + 2), U{kTop - 1});
  return x;
}

// The value of the given sign and magnitude (<= 2^63 when negative, < 2^63 otherwise).
std::int64_t Signed(std::uint64_t magnitude, bool negative) {
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

// e_k(|x_1|, ..., |x_n|) mod p with the sign (-1)^k when the values are <= 0: the
// table the shortcut stands for, computed exactly in 128-bit arithmetic. O(n^2).
Table SignedResidues(const Table& values, std::uint64_t p) {
  using U = unsigned __int128;
  std::vector<std::uint64_t> e(values.size() + 1, 0);
  e[0] = 1 % p;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint64_t x = Magnitude(values[i]) % p;
    for (std::size_t k = i + 1; k >= 1; --k) e[k] = static_cast<std::uint64_t>((U{e[k - 1]} * x + e[k]) % p);
  }
  const bool negative = std::any_of(values.begin(), values.end(), [](std::int64_t x) { return x < 0; });
  Table table(values.size());
  for (std::size_t k = 1; k <= values.size(); ++k) table[k - 1] = Signed(e[k], negative && k % 2 == 1);
  return table;
}

// ProductAnswer of (values, m) in a copy of the values, which it overwrites, planned for
// level. Requires ProductApplies(values, m).
std::int64_t ProductAnswerOf(Table values, std::int64_t m, solver::cpu::IsaLevel level) {
  const std::optional<solver::ProductPlan> plan =
      solver::PlanProduct(values, m, solver::ClassOf(solver::Magnitude(m)), level);
  return ProductAnswer(values, *plan);
}

// Inside the guard the shortcut's table and answer on every level the CPU runs and
// CaseAnswer all agree with the plain fold.
void ExpectShortcutMatches(const Table& values, std::int64_t m) {
  ASSERT_TRUE(ProductApplies(values, m));
  const Table reference = FoldTableReference(values, m);
  EXPECT_EQ(ProductTable(values, m), reference);
  for (const solver::cpu::IsaLevel level : solver::cpu::kIsaLevels) {
    if (!solver::cpu::LevelSupported(level)) continue;
    EXPECT_EQ(solver::ProductTableWith(level, values, m), reference) << solver::cpu::LevelName(level);
    EXPECT_EQ(ProductAnswerOf(values, m, level), MaxEntry(reference)) << solver::cpu::LevelName(level);
  }
  EXPECT_EQ(AnswerOf(values, m), MaxEntry(reference));
}

// Outside the guard CaseAnswer is the plain fold's answer.
void ExpectQuadraticPath(const Table& values, std::int64_t m) {
  EXPECT_FALSE(ProductApplies(values, m));
  EXPECT_EQ(AnswerOf(values, m), MaxEntry(FoldTableReference(values, m)));
}

struct Case {
  Table values;
  std::int64_t m;
};

// The worked examples of one sign that do not wrap take the shortcut and give their
// tables; the others (a single value, mixed signs, a wrapping product) do not.
TEST(Product, WorkedExamples) {
  // Whether each of kWorkedExamples, in order, is inside the guard.
  const bool inside[] = {true, true, false, false, false, true, true, false};
  ASSERT_EQ(std::size(inside), test_data::kWorkedExamples.size());
  for (std::size_t i = 0; i < std::size(inside); ++i) {
    const test_data::WorkedExample& example = test_data::kWorkedExamples[i];
    SCOPED_TRACE(testing::Message() << "m = " << example.m << ", x1 = " << example.values[0]);
    ASSERT_EQ(ProductApplies(example.values, example.m), inside[i]);
    if (inside[i]) {
      EXPECT_EQ(ProductTable(example.values, example.m), example.table);
      EXPECT_EQ(ProductAnswerOf(example.values, example.m, solver::cpu::ThisCpuLevel()), example.answer);
    }
    EXPECT_EQ(AnswerOf(example.values, example.m), example.answer);
  }
}

TEST(Product, ZerosInsideTheGuard) {
  const Case cases[] = {{{0, 0}, 5}, {{0, 0, 0}, -7}, {{-5, 0, -1, 0}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "m = " << c.m);
    ExpectShortcutMatches(c.values, c.m);
  }
}

TEST(Product, GuardEdges) {
  const std::uint64_t b = LaterBound(kP), b2 = LaterBound(2), btop = LaterBound(kTop);
  EXPECT_EQ(b2, kTop - 2);
  EXPECT_EQ(btop, 0u);
  // Accepted: each at the limit of the first fold or of the later values' bound.
  const Case inside[] = {
      {{kMax, 0}, kP},                       // first sum at 2^63 - 1
      {{kMax, 1}, 1},                        // |m| = 1: every remainder is 0
      {{kMin, 0}, kP},                       // first sum at -2^63
      {{-kMax, -1}, kP},                     // -2^63 again, from two values
      {{-kMax, -1}, kMin},                   // and with |m| = 2^63
      {{3'037'000'499, 3'037'000'499}, kP},  // product 9.22e18 <= 2^63 - 1
      {{-3'037'000'499, -3'037'000'499}, kMin},
      {{1, 5'000'000'000'000'000'000, 1}, kP},              // a large second value meets x_1 only
      {{kMax, 0, 7, 0, static_cast<std::int64_t>(b)}, kP},  // a large first value
      {{3, 4, static_cast<std::int64_t>(b), static_cast<std::int64_t>(b)}, kP},
      {{-3, -4, -static_cast<std::int64_t>(b), -static_cast<std::int64_t>(b)}, -kP},
      {{1, 1, static_cast<std::int64_t>(b2)}, 2},
      {{-1, -1, -static_cast<std::int64_t>(b2)}, -2},
      {{5, 9, 0, 0, 0}, kMin},  // |m| = 2^63 allows only zeros later
  };
  for (const Case& c : inside) {
    SCOPED_TRACE(testing::Message() << "m = " << c.m << ", x1 = " << c.values[0]);
    ExpectShortcutMatches(c.values, c.m);
  }
  // Rejected: one past each limit.
  const Case outside[] = {
      {{kMax, 1}, kP},
      {{kMin, -1}, kP},
      {{3'037'000'500, 3'037'000'500}, kP},
      {{-3'037'000'500, -3'037'000'500}, kP},
      {{kMin, 1}, kP},  // mixed signs
      {{3, 4, static_cast<std::int64_t>(b + 1)}, kP},
      {{-3, -4, -static_cast<std::int64_t>(b + 1)}, kP},
      {{1, 1, 0, static_cast<std::int64_t>(b2 + 1)}, 2},
      {{-1, -1, kMin}, 2},
      {{5, 9, 0, 1}, kMin},
  };
  for (const Case& c : outside) {
    SCOPED_TRACE(testing::Message() << "m = " << c.m << ", x1 = " << c.values[0]);
    ExpectQuadraticPath(c.values, c.m);
  }
}

TEST(Product, NoCaseOfOneOrZeroModulus) {
  EXPECT_FALSE(ProductApplies(Table{17}, 5));
  EXPECT_FALSE(ProductApplies(Table{17}, 1));
  EXPECT_FALSE(ProductApplies(Table{1, 2}, 0));
  EXPECT_EQ(AnswerOf(Table{17}, 5), 17);
}

TEST(Product, ModulusOneGivesZerosWhateverWraps) {
  const Table values = {kMin, -1, kMax, 5'000'000'000'000'000'000, -3};
  for (const std::int64_t m : {std::int64_t{1}, std::int64_t{-1}}) {
    ExpectShortcutMatches(values, m);
    EXPECT_EQ(ProductTable(values, m), Table(values.size(), 0));
  }
}

// Values of one sign whose fold does wrap: the plain fold's table is not the signed
// residues the shortcut would give, the guard rejects the case, and CaseAnswer keeps
// the plain fold's answer.
TEST(Product, WrappingCasesOfOneSignTakeTheQuadraticPath) {
  const Case cases[] = {
      {{5'000'000'000'000'000'000, 3}, kP},  // the first product wraps
      {{-5'000'000'000'000'000'000, -3}, kP},
      {{kMax, kMax}, 10},                                 // the first sum wraps
      {{kP - 1, kP - 1, 5'000'000'000'000'000'000}, kP},  // a later product wraps
      {{-(kP - 1), -(kP - 1), -5'000'000'000'000'000'000}, kP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "m = " << c.m << ", x1 = " << c.values[0]);
    EXPECT_NE(FoldTableReference(c.values, c.m), SignedResidues(c.values, Magnitude(c.m)));
    ExpectQuadraticPath(c.values, c.m);
  }
  EXPECT_EQ(AnswerOf(Table{5'000'000'000'000'000'000, 3}, kP), 248);
}

// With mixed signs the remainders' signs follow each step's values, so even without a
// wrap the table is not the signed residues.
TEST(Product, MixedSignsTakeTheQuadraticPath) {
  EXPECT_NE(FoldTableReference(Table{-3, 1}, 10), SignedResidues(Table{-3, 1}, 10));
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> value(0, 1'000'000'000);
  for (int round = 0; round < 20; ++round) {
    Table values(2 + round * 7);
    for (std::int64_t& x : values) x = value(rng);
    values[rng() % values.size()] = -value(rng) - 1;  // exactly one negative value
    ExpectQuadraticPath(values, kP);
  }
}

// Random cases inside the guard, of both signs, small and 62-bit moduli, with zeros
// and values at the bound, against the plain fold.
TEST(Product, RandomCasesInsideTheGuardMatchThePlainFold) {
  const std::int64_t moduli[] = {2,
                                 3,
                                 10,
                                 97,
                                 -998'244'353,
                                 kP,
                                 -kP,
                                 (std::int64_t{1} << 31) - 1,
                                 (std::int64_t{1} << 62) - 57,
                                 -(std::int64_t{1} << 62) - 1,
                                 kMax,
                                 kMin};
  const std::size_t sizes[] = {2, 3, 4, 19, 20, 21, 64, solver::kProductMinSizesAvx512.transform_prime};
  std::mt19937_64 rng(2024);
  auto below = [&rng](std::uint64_t limit) {  // uniform in 0 ... limit
    return std::uniform_int_distribution<std::uint64_t>(0, limit)(rng);
  };
  for (const std::int64_t m : moduli) {
    const std::uint64_t p = Magnitude(m), b = LaterBound(p);
    for (const std::size_t n : sizes) {
      for (const bool negative : {false, true}) {
        for (int round = 0; round < 3; ++round) {
          Table values(n);
          const std::uint64_t sum_limit = negative ? kTop : kTop - 1;
          const std::uint64_t x1 = below(round == 0 ? 1'000 : sum_limit);
          const std::uint64_t product_room = x1 == 0 ? kTop - 1 : (kTop - 1) / x1;
          const std::uint64_t x2 = below(std::min(product_room, sum_limit - x1));
          values[0] = Signed(x1, negative);
          values[1] = Signed(x2, negative);
          for (std::size_t i = 2; i < n; ++i) {
            const std::uint64_t pick = rng() % 8;
            values[i] = Signed(pick == 0 ? 0 : pick == 1 ? b : below(b), negative);
          }
          SCOPED_TRACE(testing::Message() << "m = " << m << ", n = " << n << ", x1 = " << values[0]);
          ExpectShortcutMatches(values, m);
        }
      }
    }
  }
}

// Each kind of modulus gets its threshold, in each set of sizes, with the sign of m
// ignored, at the edges between kinds: 2^15 (the fold's small band), transform primes
// of large and of too small 2-adic order, 2^32, 2^40 (four primes and more), 2^50 (the
// leaves' double lanes) and 2^62 (the fold's comparisons above it).
TEST(Product, MinSizeByKindOfModulus) {
  using Sizes = solver::ProductMinSizes;
  const std::int64_t two_15 = std::int64_t{1} << 15, two_32 = std::int64_t{1} << 32;
  const std::int64_t two_40 = std::int64_t{1} << 40, two_50 = std::int64_t{1} << 50;
  const std::int64_t two_62 = std::int64_t{1} << 62;
  const struct {
    std::int64_t m;
    std::size_t Sizes::*kind;
  } cases[] = {
      {2, &Sizes::small_modulus},
      {-(two_15 - 1), &Sizes::small_modulus},
      {two_15, &Sizes::narrow},
      {998'244'353, &Sizes::transform_prime},
      {-998'244'353, &Sizes::transform_prime},
      {469'762'049, &Sizes::transform_prime},  // 7 * 2^26 + 1
      {65'537, &Sizes::narrow},                // 2^16 + 1: too short transforms
      {kP, &Sizes::narrow},
      {-two_32, &Sizes::narrow},
      {two_32 + 1, &Sizes::wide},
      {two_40, &Sizes::wide},
      {-(two_40 + 1), &Sizes::four_primes_double_lanes},
      {two_50 - 1, &Sizes::four_primes_double_lanes},
      {-two_50, &Sizes::four_or_five_primes},
      {two_62, &Sizes::four_or_five_primes},
      {two_62 + 1, &Sizes::compare_fold},
      {kMax, &Sizes::compare_fold},
      {kMin, &Sizes::compare_fold},
  };
  for (const Sizes& sizes : {solver::kProductMinSizesPortable, solver::kProductMinSizesAvx2,
                             solver::kProductMinSizesFma, solver::kProductMinSizesAvx512}) {
    for (const auto& c : cases) EXPECT_EQ(solver::ProductMinSize(c.m, sizes), sizes.*c.kind) << "m = " << c.m;
  }
  // Without a set, the running CPU's level's.
  const Sizes& own = solver::ProductKernelsOf(solver::cpu::ThisCpuLevel()).min_sizes;
  for (const auto& c : cases) EXPECT_EQ(solver::ProductMinSize(c.m), own.*c.kind) << "m = " << c.m;
}

// Every level the CPU runs, at its own sizes: one value short of each class's size and
// at it, the fold and the product of that level give the plain fold's table, for values
// of one sign inside the guard, without zeros and with every other later value 0 (twice
// the size, so as many kept). The level's sizes are its own set (kernels_test.cpp).
TEST(Product, EveryLevelAgreesWithThePlainFoldAtItsSwitches) {
  using Sizes = solver::ProductMinSizes;
  const struct {
    std::int64_t m;
    std::size_t Sizes::*kind;
  } classes[] = {
      {97, &Sizes::small_modulus},
      {-998'244'353, &Sizes::transform_prime},
      {kP, &Sizes::narrow},
      {(std::int64_t{1} << 32) + 15, &Sizes::wide},
      {(std::int64_t{1} << 48) + 1, &Sizes::four_primes_double_lanes},
      {(std::int64_t{1} << 62) - 57, &Sizes::four_or_five_primes},
  };
  std::mt19937_64 rng(27);
  for (const solver::cpu::IsaLevel level : solver::cpu::kIsaLevels) {
    if (!solver::cpu::LevelSupported(level)) continue;
    const Sizes& sizes = solver::ProductKernelsOf(level).min_sizes;
    for (const auto& c : classes) {
      const std::size_t s = sizes.*c.kind;
      const std::uint64_t bound = std::min<std::uint64_t>(LaterBound(Magnitude(c.m)), 1'000'000'000);
      for (const std::size_t kept : {s - 1, s}) {
        for (const bool zeros : {false, true}) {
          const bool negative = kept % 2 == 1;
          Table values(zeros ? 2 * kept - 2 : kept);
          for (std::size_t i = 0; i < values.size(); ++i) {
            const bool zero = zeros && i >= 2 && i % 2 == 1;
            values[i] = zero ? 0 : Signed(1 + rng() % bound, negative);
          }
          SCOPED_TRACE(testing::Message() << solver::cpu::LevelName(level) << ", m = " << c.m << ", " << values.size()
                                          << " values, zeros " << zeros);
          ASSERT_TRUE(ProductApplies(values, c.m));
          const Table reference = FoldTableReference(values, c.m);
          EXPECT_EQ(solver::FoldTableWith(level, values, c.m), reference);
          EXPECT_EQ(solver::ProductTableWith(level, values, c.m), reference);
        }
      }
    }
  }
}

// Long enough for the transforms inside the product tree.
TEST(Product, LongCasesMatchThePlainFold) {
  std::mt19937_64 rng(99);
  for (const std::int64_t m : {kP, std::int64_t{-998'244'353}, (std::int64_t{1} << 62) - 57}) {
    const auto b = static_cast<std::int64_t>(LaterBound(Magnitude(m)));
    std::uniform_int_distribution<std::int64_t> value(0, b);
    for (const bool negative : {false, true}) {
      Table values(2500);
      for (std::int64_t& x : values) x = negative ? -value(rng) : value(rng);
      values[0] %= 3'037'000'499;  // so that x_1 * x_2 fits
      values[1] %= 3'037'000'499;
      SCOPED_TRACE(testing::Message() << "m = " << m << ", negative = " << negative);
      ExpectShortcutMatches(values, m);
    }
  }
}

// On threads the same answer, values of either sign, modulo p itself and three, four
// and five CRT primes, for as many values other than 0 as where the threads
// start and a few times more: against the one-thread answer, which the tests above
// check against the plain fold.
TEST(Product, SameAnswerOnThreads) {
  std::mt19937_64 rng(27);
  const std::size_t least = solver::kParallelProductMinValues;
  for (const unsigned threads : {1u, 2u, 3u, 7u}) {
    solver::Workers workers(threads);
    ASSERT_EQ(workers.Count(), threads);
    for (const std::int64_t m :
         {std::int64_t{998'244'353}, -kP, -(std::int64_t{1} << 40) + 87, (std::int64_t{1} << 62) - 57}) {
      const auto b = static_cast<std::int64_t>(LaterBound(Magnitude(m)));
      std::uniform_int_distribution<std::int64_t> value(1, std::max<std::int64_t>(b, 1));
      for (const std::size_t n : {least, 3 * least + 5}) {
        for (const bool negative : {false, true}) {
          Table values(n);
          for (std::int64_t& x : values) x = negative ? -value(rng) : value(rng);
          values[0] %= 3'037'000'499;  // so that x_1 * x_2 fits
          values[1] %= 3'037'000'499;
          const std::optional<solver::ProductPlan> plan =
              solver::PlanProduct(values, m, solver::ClassOf(solver::Magnitude(m)), solver::cpu::ThisCpuLevel());
          ASSERT_TRUE(plan.has_value()) << "m = " << m;
          Table one = values, many = values;
          EXPECT_EQ(ProductAnswer(many, *plan, &workers), ProductAnswer(one, *plan))
              << "m = " << m << ", n = " << n << ", negative = " << negative << ", threads " << threads;
        }
      }
    }
  }
}

}  // namespace
