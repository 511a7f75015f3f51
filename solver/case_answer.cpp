#include "solver/case_answer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "solver/cpu/features.hpp"
#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/product/kernels.hpp"
#include "solver/product/modulus_class.hpp"
#include "solver/product_path.hpp"

namespace solver {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

// Up to this many values the fold works in the values' own storage: a table's allocation
// and release weigh most on the shortest folds (2-3 % of a run of cases of 8 values,
// bench/README.md), and nothing beside the n^2/2 steps of a long one. A longer fold takes
// a table of its own, so that a case needs its values and its table, whose allocation may
// fail and be reported.
constexpr std::size_t kInPlaceFoldMax = 256;

// FoldedValues(values).size() for values.size() >= 2, counted without moving them. O(n).
std::size_t FoldedCount(std::span<const std::int64_t> values) {
  return values.size() - static_cast<std::size_t>(std::count(values.begin() + 2, values.end(), 0));
}

// The fold's plan for n >= 2 values of which it folds kept (CasePlan::work). Below 2^32
// values, n (n - 1) < 2^64.
CasePlan FoldPlan(std::size_t n, std::size_t kept) {
  if (n >= (std::size_t{1} << 32)) return {CasePath::kFold, std::nullopt, kSaturated};
  return {CasePath::kFold, std::nullopt, std::uint64_t{kept} * (kept - 1) / 2 + (n - kept)};
}

}  // namespace

std::span<std::int64_t> FoldedValues(std::span<std::int64_t> values) {
  // Each value is written at the next place and kept by moving on when not 0: no branch
  // to mispredict on values of random zeros.
  std::size_t kept = std::min<std::size_t>(values.size(), 2);
  for (std::size_t i = kept; i < values.size(); ++i) {
    const std::int64_t x = values[i];
    values[kept] = x;
    kept += x != 0 ? 1 : 0;
  }
  return values.first(kept);
}

CasePlan PlanWithoutProduct(std::size_t n) {
  if (n == 1) return {CasePath::kSingleValue, std::nullopt, 0};
  return FoldPlan(n, n);
}

bool BelowProductSize(std::size_t n, std::int64_t m) {
  const ProductMinSizes& sizes = ProductMinSizesOfThisCpu();
  return n < LeastMinSize(sizes) || n < ProductMinSize(m, sizes);
}

CasePlan PlanCase(std::span<const std::int64_t> values, std::int64_t m) {
  const std::size_t n = values.size();
  if (n == 1) return {CasePath::kSingleValue, std::nullopt, 0};
  const cpu::IsaLevel level = cpu::ThisCpuLevel();
  const ProductMinSizes& sizes = ProductKernelsOf(level).min_sizes;
  // Shorter than every class's size: the fold, whatever the modulus and the zeros, with
  // no test of either.
  if (n < LeastMinSize(sizes)) return FoldPlan(n, n);
  const ModulusClass modulus_class = ClassOf(Magnitude(m));
  const std::size_t product_min_size = MinSizeOf(sizes, modulus_class);
  if (n < product_min_size) return FoldPlan(n, n);
  const std::size_t kept = FoldedCount(values);
  if (kept < product_min_size) return FoldPlan(n, kept);
  std::optional<ProductPlan> product = PlanProduct(values, m, modulus_class, level);
  if (!product) return FoldPlan(n, kept);
  const double s = static_cast<double>(product_min_size);
  const double ratio = std::log2(static_cast<double>(n)) / std::log2(s);
  const double work = s / 2 * static_cast<double>(n) * ratio * ratio;
  // Every double below 2^64 (which is exact) converts.
  return {CasePath::kProduct, product, work >= 0x1p64 ? kSaturated : static_cast<std::uint64_t>(work)};
}

std::int64_t CaseAnswer(std::span<std::int64_t> values, std::int64_t m, const CasePlan& plan) {
  switch (plan.path) {
    case CasePath::kSingleValue: return values[0];
    case CasePath::kProduct: return ProductAnswer(values, *plan.product);
    case CasePath::kFold: break;
  }
  const std::span<std::int64_t> folded = FoldedValues(values);
  const std::int64_t largest =
      folded.size() > kInPlaceFoldMax ? MaxEntry(FoldTable(folded, m)) : FoldInPlace(folded, m);
  return FoldedAnswer(largest, folded.size(), values.size());
}

std::int64_t FoldedAnswer(std::int64_t largest, std::size_t kept, std::size_t n) {
  return kept < n ? std::max<std::int64_t>(largest, 0) : largest;
}

}  // namespace solver
