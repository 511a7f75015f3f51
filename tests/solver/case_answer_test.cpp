// A case's plan: the path CaseAnswer takes and the estimate of its work.
#include "solver/case_answer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/product_path.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using solver::CasePath;
using solver::FoldTableReference;
using solver::MaxEntry;
using solver::PlanCase;
using test_data::kMax;
using test_data::kMin;
using Table = std::vector<std::int64_t>;

// Each path at its bounds, and the answer along it: one value; two; one value short of
// the product path's size and at it, of one sign; at it with mixed signs.
TEST(PlanCase, PathsAtTheirBounds) {
  const std::int64_t moduli[] = {97, test_data::kP, 998'244'353, (std::int64_t{1} << 62) - 57};
  for (const std::int64_t m : moduli) {
    SCOPED_TRACE(testing::Message() << "m = " << m);
    const std::size_t s = solver::ProductMinSize(m);
    Table mixed(s, 1);
    mixed[0] = -1;
    struct Row {
      Table values;
      CasePath path;
      std::uint64_t work;
    };
    const Row rows[] = {
        {{5}, CasePath::kSingleValue, 0},
        {{2, 3}, CasePath::kFold, 1},
        {Table(s - 1, 1), CasePath::kFold, (s - 1) * (s - 2) / 2},
        {Table(s, 1), CasePath::kProduct, s * s / 2},  // s even: exact in a double
        {mixed, CasePath::kFold, s * (s - 1) / 2},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.values.size() << " values");
      const solver::CasePlan plan = PlanCase(row.values, m);
      EXPECT_EQ(plan.path, row.path);
      EXPECT_EQ(plan.work, row.work);
      Table values = row.values;  // CaseAnswer may overwrite them
      EXPECT_EQ(solver::CaseAnswer(values, m, plan), solver::MaxEntry(solver::FoldTableReference(row.values, m)));
    }
  }
}

// Below the product path's size the plan is PlanWithoutProduct's whatever the values,
// which BelowProductSize tells from the count and modulus alone.
TEST(PlanCase, BelowTheProductSizeTheCountAloneDecides) {
  const std::int64_t moduli[] = {
      1, -1, 97, -97, test_data::kP, 998'244'353, 1'000'000'007, (std::int64_t{1} << 62) - 57, INT64_MIN, INT64_MAX};
  for (const std::int64_t m : moduli) {
    const std::size_t s = solver::ProductMinSize(m);
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{10}, std::size_t{63}, std::size_t{64},
                                std::size_t{65}, s - 1, s, s + 1}) {
      SCOPED_TRACE(testing::Message() << "m = " << m << ", " << n << " values");
      EXPECT_EQ(solver::BelowProductSize(n, m), n < s);
      if (!solver::BelowProductSize(n, m)) continue;
      const solver::CasePlan plan = PlanCase(Table(n, 1), m);
      const solver::CasePlan without = solver::PlanWithoutProduct(n);
      EXPECT_EQ(plan.path, without.path);
      EXPECT_EQ(plan.work, without.work);
      EXPECT_FALSE(without.product.has_value());
    }
  }
}

// From the product path's size on, its work grows as n log^2 n, and below the fold's
// n (n - 1) / 2 for the same n.
TEST(PlanCase, ProductWorkGrowsAsNLogSquaredN) {
  const std::int64_t m = test_data::kP;
  const std::size_t s = solver::ProductMinSize(m);
  for (std::size_t n = s; n <= s << 10; n *= 2) {
    SCOPED_TRACE(testing::Message() << n << " values");
    const solver::CasePlan plan = PlanCase(Table(n, 1), m);
    const solver::CasePlan doubled = PlanCase(Table(2 * n, 1), m);
    ASSERT_EQ(plan.path, CasePath::kProduct);
    const double ratio = std::log2(2.0 * n) / std::log2(1.0 * n);
    // Each work is truncated to an integer, which moves the quotient by less than
    // (1 + quotient) / plan.work.
    EXPECT_NEAR(static_cast<double>(doubled.work) / static_cast<double>(plan.work), 2 * ratio * ratio,
                4.0 / static_cast<double>(plan.work));
    EXPECT_LT(doubled.work, 2 * n * (2 * n - 1) / 2);
  }
}

// n values, 1 at the first two places and at kept - 2 later ones spread among them, 0
// at the rest; kept >= 2.
Table OnesAmongZeros(std::size_t n, std::size_t kept) {
  Table values(n, 0);
  values[0] = values[1] = 1;
  for (std::size_t k = 0; k < kept - 2; ++k) values[2 + k * (n - 2) / (kept - 2)] = 1;
  return values;
}

// The values other than 0 decide the path: at twice and four times the product's size,
// one value short of it takes the fold, with the work of the values it keeps and one
// step per 0, and the size itself the product; so do zeros at the first two places,
// which the fold keeps. Each answer is the plain fold's.
TEST(PlanCase, ZerosLeftOutDecideThePath) {
  const std::int64_t moduli[] = {97, test_data::kP, 998'244'353, (std::int64_t{1} << 62) - 57};
  for (const std::int64_t m : moduli) {
    const std::size_t s = solver::ProductMinSize(m);
    for (const std::size_t n : {2 * s, 4 * s}) {
      for (const std::size_t kept : {s - 1, s}) {
        const Table values = OnesAmongZeros(n, kept);
        SCOPED_TRACE(testing::Message() << "m = " << m << ", " << n << " values, " << kept << " kept");
        const solver::CasePlan plan = PlanCase(values, m);
        if (kept < s) {
          EXPECT_EQ(plan.path, CasePath::kFold);
          EXPECT_EQ(plan.work, kept * (kept - 1) / 2 + n - kept);
        } else {
          EXPECT_EQ(plan.path, CasePath::kProduct);
        }
        Table answered = values;
        EXPECT_EQ(solver::CaseAnswer(answered, m, plan), MaxEntry(FoldTableReference(values, m)));
      }
    }
    Table zeros_first(s, 1);
    zeros_first[0] = zeros_first[1] = 0;
    EXPECT_EQ(PlanCase(zeros_first, m).path, CasePath::kProduct) << "m = " << m;
  }
}

// FoldedValues keeps the first two values whatever they are and the later ones other
// than 0, in their order, in place.
TEST(FoldedValues, KeepsTheFirstTwoAndTheLaterNonzeros) {
  const struct {
    Table values, kept;
  } rows[] = {
      {{0}, {0}},
      {{0, 0}, {0, 0}},
      {{0, 0, 0}, {0, 0}},
      {{5, 0, 0, 7}, {5, 0, 7}},
      {{0, 3, 0, -4, 0, 0, kMin, kMax, 0}, {0, 3, -4, kMin, kMax}},
      {{1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& row : rows) {
    Table values = row.values;
    const std::span<std::int64_t> kept = solver::FoldedValues(values);
    EXPECT_EQ(kept.data(), values.data());
    EXPECT_EQ(Table(kept.begin(), kept.end()), row.kept);
  }
}

// Short cases, the many-small-case path (PlanCase, FoldedValues, FoldInPlace and
// FoldedAnswer), against the plain fold: every length up to 40 with full-range values
// among zeros, over moduli at the fold's band edges of both signs, and the tables whose
// entries are all below 0, where the zeros left out give the answer 0.
TEST(CaseAnswer, ShortCasesMatchThePlainFold) {
  const std::int64_t moduli[] = {1,
                                 -1,
                                 2,
                                 3,
                                 -10,
                                 (1 << 15) - 1,
                                 1 << 15,
                                 test_data::kP,
                                 -(std::int64_t{1} << 31),
                                 (std::int64_t{1} << 62) - 57,
                                 (std::int64_t{1} << 62) + 1,
                                 kMax,
                                 kMin};
  std::mt19937_64 rng(8);
  for (const std::int64_t m : moduli) {
    for (std::size_t n = 1; n <= 40; ++n) {
      for (int round = 0; round < 4; ++round) {
        Table values(n);
        for (std::int64_t& x : values) {
          const std::uint64_t pick = rng() % 4;
          x = pick == 0 ? 0 : pick == 1 ? static_cast<std::int64_t>(rng() % 21) - 10 : static_cast<std::int64_t>(rng());
        }
        SCOPED_TRACE(testing::Message() << "m = " << m << ", " << n << " values, round " << round);
        const Table reference = FoldTableReference(values, m);
        Table in_place = values;
        EXPECT_EQ(solver::FoldInPlace(in_place, m), MaxEntry(reference));
        EXPECT_EQ(in_place, reference);
        Table answered = values;
        EXPECT_EQ(solver::CaseAnswer(answered, m, PlanCase(values, m)), MaxEntry(reference));
      }
    }
  }
  const struct {
    Table values;
    std::int64_t m, answer;
  } negative_tables[] = {
      {{-2, 1}, 10, -1},          // the table -1, -2
      {{-2, 1, 0}, 10, 0},        // the same and a 0 left out
      {{-2, 1, 0, 0, 0}, 10, 0},  // three
      {{-2, 0, 1}, 10, 0},        // the table -1, -2, 0: the second value kept
  };
  for (const auto& row : negative_tables) {
    ASSERT_EQ(MaxEntry(FoldTableReference(row.values, row.m)), row.answer);
    Table answered = row.values;
    EXPECT_EQ(solver::CaseAnswer(answered, row.m, PlanCase(row.values, row.m)), row.answer);
  }
}

}  // namespace
