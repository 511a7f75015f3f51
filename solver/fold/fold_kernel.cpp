#include "solver/fold/fold_kernel.hpp"

#include <iterator>

#include "solver/cpu/features.hpp"
#include "solver/fold/barrett.hpp"
#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernels.hpp"

namespace solver {
namespace {

// The bands of M = |m| that the kernels are written for, each edge the bound of a
// method on one side of it. Decided here alone (BandOf).
enum class Band {
  kOne,     // M = 1: x rem +-1 = 0 for every x, so after the first fold every entry is 0
            // and stays 0, the table that the steps would give
  kSmall,   // 2 <= M < 2^15: the double estimate of T / M from T itself (T = |t| up to
            // 2^63, rounded to 53 bits) can be off by more than one below 2^15, so these
            // kernels first fold T's high half down by 2^32 mod M to below 2^47
  kMiddle,  // 2^15 <= M <= 2^62: one double estimate of the quotient, off by at most one
  kLarge,   // 2^62 < M <= 2^63: T <= 2^63 < 2M, so the quotient is 0 or 1, found by
            // one comparison (Reduction::kCompare)
};

// The band of M, 1 <= magnitude <= 2^63. O(1).
constexpr Band BandOf(std::uint64_t magnitude) {
  if (magnitude == 1) return Band::kOne;
  if (magnitude < kFoldSmallBelow) return Band::kSmall;
  return magnitude <= kFoldCompareAbove ? Band::kMiddle : Band::kLarge;
}

// One level's row kernels, one per band that takes arithmetic, and its fold of a table
// of up to kShortFoldMax entries at once for every band but kOne, or nullptr.
struct LevelKernels {
  RowKernel small;
  RowKernel middle;
  RowKernel large;
  std::int64_t (*short_fold)(std::int64_t* a, std::size_t n, const Barrett& b);
};

// A table this short fits one AVX-512 register (fold_kernels::FoldShortAvx512).
constexpr std::size_t kShortFoldMax = 8;

// In the order of cpu::IsaLevel. The AVX2 level has the large band's kernel, which
// multiplies and compares integers only; the kernels of the other bands estimate
// quotients with fused multiply-adds, so without FMA those bands take the portable steps.
#if defined(__x86_64__)
constexpr LevelKernels kLevelKernels[] = {
    {nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, fold_kernels::FoldRowLargeAvx2, nullptr},
    {fold_kernels::FoldRowSmallFma, fold_kernels::FoldRowFma, fold_kernels::FoldRowLargeAvx2, nullptr},
    {fold_kernels::FoldRowSmallAvx512, fold_kernels::FoldRowAvx512, fold_kernels::FoldRowLargeAvx512,
     fold_kernels::FoldShortAvx512},
};
#else
// Off x86-64 only the portable level is supported (the CPU reports no feature).
constexpr LevelKernels kLevelKernels[] = {{}, {}, {}, {}};
#endif
static_assert(std::size(kLevelKernels) == std::size(cpu::kIsaLevels));

// a[j] = (a[j-1] * x + a[j]) rem m for j = top down to 1: the kernel's part, then the
// entries it leaves. Inline in both folds, the one-thread loop's cost unchanged.
template <Reduction kind>
[[gnu::always_inline]] inline void FoldDown(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b,
                                            RowKernel row_kernel) {
  const std::size_t undone = row_kernel != nullptr ? row_kernel(a, top, x, b) : top;
  for (std::size_t j = undone; j >= 1; --j) a[j] = BarrettRem<kind>(WrapAdd(WrapMul(a[j - 1], x), a[j]), b);
}

// MakeBarrett(magnitude), kept for the last magnitude asked on this thread: a run of
// short cases with one modulus makes it once, in place of two divisions per case.
const Barrett& BarrettOfLast(std::uint64_t magnitude) {
  thread_local Barrett last = MakeBarrett(1);
  if (last.magnitude != magnitude) last = MakeBarrett(magnitude);
  return last;
}

// Folds the values a[2...] into the table a[0 ... 1], which already holds the first
// fold, |entries| < M, each value read before its place takes the new top entry
// a[i] = (a[i-1] * x) rem m. That entry is found first, from the old a[i-1], so that the
// row below it starts with no store to a[i] just before the kernel's loads reach it.
template <Reduction kind>
void FoldRest(std::int64_t* a, std::size_t n, const Barrett& b, RowKernel row_kernel, FoldProgress* progress) {
  for (std::size_t i = 2; i < n; ++i) {
    const std::int64_t x = a[i];
    a[i] = BarrettRem<kind>(WrapMul(a[i - 1], x), b);
    FoldDown<kind>(a, i - 1, x, b, row_kernel);
    a[0] = BarrettRem<kind>(WrapAdd(a[0], x), b);
    if (progress != nullptr && i % 4096 == 0) progress->Folded(i + 1, n);
  }
}

// Whether FoldShort takes the n values at a for b, with kernels.
bool TakesShortFold(std::size_t n, const Barrett& b, const LevelKernels& kernels) {
  return n >= 2 && n <= kShortFoldMax && kernels.short_fold != nullptr && BandOf(b.magnitude) != Band::kOne;
}

// The table of the n >= 1 values at a, written over them.
void Fold(std::int64_t* a, std::size_t n, std::int64_t m, const LevelKernels& kernels, FoldProgress* progress) {
  if (n == 1) return;
  const Barrett& b = BarrettOfLast(Magnitude(m));
  // Many cases are this short: a vector step per value in place of a loop over each row.
  if (TakesShortFold(n, b, kernels)) {
    kernels.short_fold(a, n, b);
    return;
  }
  // The first fold sees x_1 unreduced: the general step, as BarrettRem is TruncRem for
  // any t.
  const std::int64_t x1 = a[0], x2 = a[1];
  a[1] = BarrettRem(WrapMul(x1, x2), b);
  a[0] = BarrettRem(WrapAdd(x1, x2), b);
  switch (BandOf(b.magnitude)) {
    case Band::kOne:
      for (std::size_t i = 2; i < n; ++i) a[i] = 0;
      break;
    case Band::kSmall: FoldRest<Reduction::kBarrett>(a, n, b, kernels.small, progress); break;
    case Band::kMiddle: FoldRest<Reduction::kBarrett>(a, n, b, kernels.middle, progress); break;
    case Band::kLarge: FoldRest<Reduction::kCompare>(a, n, b, kernels.large, progress); break;
  }
}

}  // namespace

std::vector<std::int64_t> FoldTableWith(cpu::IsaLevel level, std::span<const std::int64_t> values, std::int64_t m,
                                        FoldProgress* progress) {
  std::vector<std::int64_t> table(values.begin(), values.end());
  Fold(table.data(), table.size(), m, kLevelKernels[static_cast<std::size_t>(level)], progress);
  return table;
}

std::int64_t FoldInPlace(std::span<std::int64_t> values, std::int64_t m) {
  const LevelKernels& kernels = kLevelKernels[static_cast<std::size_t>(cpu::ThisCpuLevel())];
  // The short fold's largest entry comes from its register, not from the table just stored.
  if (values.size() >= 2) {
    const Barrett& b = BarrettOfLast(Magnitude(m));
    if (TakesShortFold(values.size(), b, kernels)) return kernels.short_fold(values.data(), values.size(), b);
  }
  Fold(values.data(), values.size(), m, kernels, nullptr);
  return MaxEntry(values);
}

RowFold MakeRowFold(cpu::IsaLevel level, std::int64_t m) {
  const Barrett b = MakeBarrett(Magnitude(m));
  const LevelKernels& kernels = kLevelKernels[static_cast<std::size_t>(level)];
  switch (BandOf(b.magnitude)) {
    case Band::kOne: return {b, nullptr, false};
    case Band::kSmall: return {b, kernels.small, false};
    case Band::kMiddle: return {b, kernels.middle, false};
    case Band::kLarge: break;
  }
  return {b, kernels.large, true};
}

void FoldRowDown(const RowFold& fold, std::int64_t* a, std::size_t top, std::int64_t x) {
  if (fold.compare) {
    FoldDown<Reduction::kCompare>(a, top, x, fold.barrett, fold.kernel);
  } else {
    FoldDown<Reduction::kBarrett>(a, top, x, fold.barrett, fold.kernel);
  }
}

std::int64_t FoldFirstEntry(const RowFold& fold, std::int64_t first, std::int64_t x) {
  const std::int64_t t = WrapAdd(first, x);
  return fold.compare ? BarrettRem<Reduction::kCompare>(t, fold.barrett) : BarrettRem(t, fold.barrett);
}

std::vector<std::int64_t> FoldTable(std::span<const std::int64_t> values, std::int64_t m) {
  return FoldTableWith(cpu::ThisCpuLevel(), values, m);
}

}  // namespace solver
