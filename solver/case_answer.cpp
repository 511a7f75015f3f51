/*
 * Picks the way to solve a case and estimates its cost in PlanCase, then follows the chosen path
 * in CaseAnswer, which does not check again that the path suits the values.
 */
#include "solver/case_answer.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/product_path.hpp"

namespace solver {

CasePlan PlanCase(std::span<const std::int64_t> values, std::int64_t m) {
  constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
  const std::size_t n = values.size();
  // Comes first because m may be 0 for a single value.
  if (n == 1) return {CasePath::kSingleValue, 0};
  const std::size_t product_min_size = ProductMinSize(m);
  if (n < product_min_size || !ProductApplies(values, m)) {
    // Below 2^32 values, n (n - 1) < 2^64.
    return {CasePath::kFold, n >= (std::size_t{1} << 32) ? kSaturated : std::uint64_t{n} * (n - 1) / 2};
  }
  const double s = static_cast<double>(product_min_size);
  const double ratio = std::log2(static_cast<double>(n)) / std::log2(s);
  // With s = 2^12 and n = 2^24 the ratio is 2, so work is 2^11 * 2^24 * 4 = 2^37.
  const double work = s / 2 * static_cast<double>(n) * ratio * ratio;
  // Every double below 2^64 (which is exact) converts.
  return {CasePath::kProduct, work >= 0x1p64 ? kSaturated : static_cast<std::uint64_t>(work)};
}

std::int64_t CaseAnswer(std::span<std::int64_t> values, std::int64_t m, CasePath path) {
  switch (path) {
    case CasePath::kSingleValue:
      return values[0];
    case CasePath::kProduct:
      return ProductAnswer(values, m);
    case CasePath::kFold:
      break;
  }
  return MaxEntry(FoldTable(values, m));
}

}  // namespace solver
