// A case's plan: the path CaseAnswer takes and the estimate of its work.
#include "solver/case_answer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "solver/fold/fold.hpp"
#include "solver/product_path.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using solver::CasePath;
using solver::PlanCase;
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
    const solver::CasePlan plan = PlanCase(Table(n, 0), m);
    const solver::CasePlan doubled = PlanCase(Table(2 * n, 0), m);
    ASSERT_EQ(plan.path, CasePath::kProduct);
    const double ratio = std::log2(2.0 * n) / std::log2(1.0 * n);
    // Each work is truncated to an integer, which moves the quotient by less than
    // (1 + quotient) / plan.work.
    EXPECT_NEAR(static_cast<double>(doubled.work) / static_cast<double>(plan.work), 2 * ratio * ratio,
                4.0 / static_cast<double>(plan.work));
    EXPECT_LT(doubled.work, 2 * n * (2 * n - 1) / 2);
  }
}

}  // namespace
