#include "solver/product_path.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/fold/fold.hpp"
#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/kernels.hpp"
#include "solver/product/tree/tree.hpp"

namespace solver {
namespace {

constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// a * b <= limit, exactly, for any a, b (no product is formed unless it fits).
constexpr bool ProductAtMost(std::uint64_t a, std::uint64_t b, std::uint64_t limit) { return a == 0 || b <= limit / a; }

// The residues |x_i| mod p (each < p <= 2^63) written over the values, reduced without
// a division, then sums[k - 1] = e_k(|x_1|, ..., |x_n|) mod p in the same storage,
// returned as its unsigned view (which int64 storage allows). 2 <= p. On workers'
// threads when given, the residues in a range per thread; progress told as ProductTreeSums does.
std::span<std::uint64_t> MagnitudeSumsInPlace(std::span<std::int64_t> values, const ProductPlan& plan, Workers* workers,
                                              ProductProgress* progress) {
  const std::span sums(reinterpret_cast<std::uint64_t*>(values.data()), values.size());
  const Barrett b = MakeBarrett(plan.modulus.p);
  const auto residues = [&](std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; ++i) sums[i] = RemWord(Magnitude(values[i]), b);
  };
  if (workers == nullptr) {
    residues(0, values.size());
    ProductTreeSums(sums, plan.modulus, plan.level, kLogMaxTransform, progress);
    return sums;
  }
  const unsigned threads = workers->Count();
  workers->Run(threads, [&](unsigned k) {
    const ItemRange share = ShareOf(values.size(), threads, k);
    residues(share.start, share.end);
  });
  ProductTreeSumsParallel(sums, plan.modulus, plan.level, *workers, kLogMaxTransform, progress);
  return sums;
}

// Whether (values, m) meets ProductApplies' bounds, and if so whether some value is
// negative (the odd sums then negated).
struct SharedSign {
  bool applies, alternate;
};

SharedSign SignOf(std::span<const std::int64_t> values, std::int64_t m) {
  if (values.size() < 2 || m == 0) return {false, false};
  const std::uint64_t p = Magnitude(m);
  const bool non_negative = std::all_of(values.begin(), values.end(), [](std::int64_t x) { return x >= 0; });
  if (p == 1) return {true, !non_negative};  // every sum is 0, whatever the signs
  const bool non_positive = std::all_of(values.begin(), values.end(), [](std::int64_t x) { return x <= 0; });
  if (!non_negative && !non_positive) return {false, false};

  const std::uint64_t x1 = Magnitude(values[0]), x2 = Magnitude(values[1]);  // each <= 2^63
  const std::uint64_t sum_limit = non_negative ? kInt64Max : kInt64Max + 1;
  if (!ProductAtMost(x1, x2, kInt64Max) || x2 > sum_limit - x1) return {false, false};

  // (p - 1) * (|x| + 1) <= 2^63 - 1  <=>  |x| + 1 <= floor((2^63 - 1) / (p - 1)), and
  // that quotient is >= 1 because p - 1 <= 2^63 - 1, so the bound below is >= 0.
  const std::uint64_t later_bound = kInt64Max / (p - 1) - 1;
  const bool bounded = std::all_of(values.begin() + 2, values.end(),
                                   [later_bound](std::int64_t x) { return Magnitude(x) <= later_bound; });
  return {bounded, !non_negative};
}

}  // namespace

const ProductMinSizes& ProductMinSizesOfThisCpu() { return ProductKernelsOf(cpu::ThisCpuLevel()).min_sizes; }

std::size_t ProductMinSize(std::int64_t m, const ProductMinSizes& sizes) {
  return MinSizeOf(sizes, ClassOf(Magnitude(m)));
}

std::size_t ProductMinSize(std::int64_t m) { return ProductMinSize(m, ProductMinSizesOfThisCpu()); }

bool ProductApplies(std::span<const std::int64_t> values, std::int64_t m) { return SignOf(values, m).applies; }

std::optional<ProductPlan> PlanProduct(std::span<const std::int64_t> values, std::int64_t m, ModulusClass modulus_class,
                                       cpu::IsaLevel level) {
  const SharedSign sign = SignOf(values, m);
  if (!sign.applies) return std::nullopt;
  return ProductPlan{ProductModulus(Magnitude(m), modulus_class), modulus_class, sign.alternate, level};
}

std::vector<std::int64_t> ProductTableWith(cpu::IsaLevel level, std::span<const std::int64_t> values, std::int64_t m) {
  const std::size_t n = values.size();
  const std::uint64_t p = Magnitude(m);
  if (p == 1) return std::vector<std::int64_t>(n, 0);
  const ProductPlan plan = *PlanProduct(values, m, ClassOf(p), level);
  // Each sum is < p <= 2^63, so it and its negation are int64 values.
  std::vector<std::int64_t> table(values.begin(), values.end());
  MagnitudeSumsInPlace(table, plan, nullptr, nullptr);
  if (plan.alternate)
    for (std::size_t k = 1; k <= n; k += 2) table[k - 1] = -table[k - 1];
  return table;
}

std::vector<std::int64_t> ProductTable(std::span<const std::int64_t> values, std::int64_t m) {
  return ProductTableWith(cpu::ThisCpuLevel(), values, m);
}

std::int64_t ProductAnswer(std::span<std::int64_t> values, const ProductPlan& plan, Workers* workers,
                           ProductProgress* progress) {
  if (plan.modulus.p == 1) return 0;
  // The table's entries, each < p <= 2^63 or its negation, taken as they come: no
  // table is written.
  const std::span<const std::uint64_t> sums = MagnitudeSumsInPlace(values, plan, workers, progress);
  // The largest entry k of start < k <= end.
  const auto largest = [&](std::size_t start, std::size_t end) {
    std::int64_t best = std::numeric_limits<std::int64_t>::min();
    for (std::size_t k = start + 1; k <= end; ++k) {
      const auto sum = static_cast<std::int64_t>(sums[k - 1]);
      best = std::max(best, plan.alternate && k % 2 == 1 ? -sum : sum);
    }
    return best;
  };
  if (workers == nullptr || workers->Count() == 1) return largest(0, sums.size());
  // A range per thread, then the largest of theirs: the same entry.
  const unsigned threads = workers->Count();
  std::vector<std::int64_t> best(threads, std::numeric_limits<std::int64_t>::min());
  workers->Run(threads, [&](unsigned k) {
    const ItemRange share = ShareOf(sums.size(), threads, k);
    best[k] = largest(share.start, share.end);
  });
  return *std::max_element(best.begin(), best.end());
}

}  // namespace solver
