/*
 * Pins the reference arithmetic on small rows: a remainder truncated toward zero, and a table
 * whose k-th entry sums the products of every choice of k values, reduced by that remainder.
 */
#include "solver/fold.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using solver::FoldTableReference;
using solver::TruncRem;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(TruncRem, TakesTheSignOfTheDividend) {
  struct Row { std::int64_t v, m, r; };
  const Row rows[] = {
      {7, 3, 1},     {7, -3, 1},   {-7, 3, -1},     {-7, -3, -1},   {6, 3, 0},
      {-6, 3, 0},    {0, 5, 0},    {kMin, -1, 0},   {kMin, 1, 0},   {kMax, 1, 0},
      {kMin, kMin, 0}, {kMax, kMin, kMax}, {kMin, kMax, -1}, {kMin + 1, kMin, kMin + 1},
      {kMin, 10, -8}, {kMax, 10, 7},
  };
  for (const Row& row : rows) EXPECT_EQ(TruncRem(row.v, row.m), row.r) << row.v << " rem " << row.m;
}

TEST(FoldTableReference, WorkedExamples) {
  using Table = std::vector<std::int64_t>;
  EXPECT_EQ(FoldTableReference(Table{2, 3, 4}, 10), (Table{9, 6, 4}));
  EXPECT_EQ(FoldTableReference(Table{1, 2, 3, 4}, 97), (Table{10, 35, 50, 24}));
  // A lone value comes back unreduced: 17, not 17 rem 5 = 2.
  EXPECT_EQ(FoldTableReference(Table{17}, 5), (Table{17}));
  EXPECT_EQ(FoldTableReference(Table{-3, 1}, 10), (Table{-2, -3}));
  EXPECT_EQ(FoldTableReference(Table{-2, -3, -4}, 10), (Table{-9, 6, -4}));
  EXPECT_EQ(solver::MaxEntry(FoldTableReference(Table{1, 2, 3, 4, 5}, -3)), 1);
  // The first entry is 5e18 + 3, which leaves 245 + 3 = 248. The product 15e18 wraps to a negative
  // 64-bit value before its remainder is taken; without the wrap the second entry would be 735 and
  // win.
  EXPECT_EQ(solver::MaxEntry(FoldTableReference(Table{5'000'000'000'000'000'000, 3}, 1'000'000'007)), 248);
}

}  // namespace
