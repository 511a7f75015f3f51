/*
 * Checks the truncated remainder and the reference fold against fixed expected results, which
 * gives tests that compare other folds with the reference a footing of their own.
 */
#include "solver/fold/fold.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/testing/test_data.hpp"

namespace {

using solver::FoldTableReference;
using solver::TruncRem;
using test_data::kMax;
using test_data::kMin;

TEST(TruncRem, TakesTheSignOfTheDividend) {
  struct Row {
    std::int64_t v, m, r;
  };
  // The quotient kMin / -1 would be 2^63, which overflows, so a bare % is undefined there, yet the
  // row wants 0. kMin rem kMax is -1 since -2^63 = -(2^63 - 1) - 1.
  const Row rows[] = {
      {7, 3, 1},        {7, -3, 1},
      {-7, 3, -1},      {-7, -3, -1},
      {6, 3, 0},        {-6, 3, 0},
      {0, 5, 0},        {kMin, -1, 0},
      {kMin, 1, 0},     {kMax, 1, 0},
      {kMin, kMin, 0},  {kMax, kMin, kMax},
      {kMin, kMax, -1}, {kMin + 1, kMin, kMin + 1},
      {kMin, 10, -8},   {kMax, 10, 7},
  };
  for (const Row& row : rows) EXPECT_EQ(TruncRem(row.v, row.m), row.r) << row.v << " rem " << row.m;
}

TEST(FoldTableReference, WorkedExamples) {
  for (const test_data::WorkedExample& example : test_data::kWorkedExamples) {
    const std::vector<std::int64_t> table = FoldTableReference(example.values, example.m);
    EXPECT_EQ(table, example.table) << "m = " << example.m;
    // Takes the computed table, not example.table, so a wrong fold can fail both checks.
    EXPECT_EQ(solver::MaxEntry(table), example.answer) << "m = " << example.m;
  }
}

}  // namespace
