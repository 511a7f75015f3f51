#include "solver/case_answer.hpp"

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
}  // namespace

CasePlan PlanWithoutProduct(std::size_t n) {
  if (n == 1) return {CasePath::kSingleValue, std::nullopt, 0};
  // Below 2^32 values, n (n - 1) < 2^64.
  return {CasePath::kFold, std::nullopt, n >= (std::size_t{1} << 32) ? kSaturated : std::uint64_t{n} * (n - 1) / 2};
}

bool BelowProductSize(std::size_t n, std::int64_t m) {
  const ProductMinSizes& sizes = ProductMinSizesOfThisCpu();
  return n < LeastMinSize(sizes) || n < ProductMinSize(m, sizes);
}

CasePlan PlanCase(std::span<const std::int64_t> values, std::int64_t m) {
  const std::size_t n = values.size();
  const CasePlan fold = PlanWithoutProduct(n);
  if (n == 1) return fold;
  const cpu::IsaLevel level = cpu::ThisCpuLevel();
  const ProductMinSizes& sizes = ProductKernelsOf(level).min_sizes;
  // Shorter than every class's size: the fold, whatever the modulus, with no test of it.
  if (n < LeastMinSize(sizes)) return fold;
  const ModulusClass modulus_class = ClassOf(Magnitude(m));
  const std::size_t product_min_size = MinSizeOf(sizes, modulus_class);
  if (n < product_min_size) return fold;
  std::optional<ProductPlan> product = PlanProduct(values, m, modulus_class, level);
  if (!product) return fold;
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
  return MaxEntry(FoldTable(values, m));
}

}  // namespace solver
