#include "solver/fold/fold_kernel.hpp"

#include "solver/cpu/features.hpp"
#include "solver/fold/barrett.hpp"
#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernels.hpp"

namespace solver {
namespace {

// The vector kernels' range of M = |m|; their quotient estimates need M >= 2^15.
constexpr std::uint64_t kVectorFrom = std::uint64_t{1} << 15;
constexpr std::uint64_t kCompareAbove = std::uint64_t{1} << 62;

// A vector row kernel (solver/fold/fold_kernels.hpp), or nullptr for none.
using RowKernel = std::size_t (*)(std::int64_t*, std::size_t, std::int64_t, const Barrett&);

// Folds values[2...] into a table that already holds the first fold, |entries| < M.
// a[i] is still 0 when x_i arrives, so the new top entry a[i] = (a[i-1] * x) rem m
// is the general step with a[i] added.
template <Reduction kind>
void FoldRest(std::span<const std::int64_t> values, const Barrett& b, std::vector<std::int64_t>& a,
              RowKernel row_kernel) {
  for (std::size_t i = 2; i < values.size(); ++i) {
    const std::int64_t x = values[i];
    const std::size_t top = row_kernel != nullptr ? row_kernel(a.data(), i, x, b) : i;
    for (std::size_t j = top; j >= 1; --j) a[j] = BarrettRem<kind>(WrapAdd(WrapMul(a[j - 1], x), a[j]), b);
    a[0] = BarrettRem<kind>(WrapAdd(a[0], x), b);
  }
}

// row_kernel, when given, does the bulk of each row for 2^15 <= M <= 2^62.
std::vector<std::int64_t> Fold(std::span<const std::int64_t> values, std::int64_t m, RowKernel row_kernel) {
  std::vector<std::int64_t> a(values.size(), 0);
  a[0] = values[0];
  if (values.size() == 1) return a;
  // The first fold sees x_1 unreduced: the plain step.
  a[1] = TruncRem(WrapMul(a[0], values[1]), m);
  a[0] = TruncRem(WrapAdd(a[0], values[1]), m);
  const Barrett b = MakeBarrett(Magnitude(m));
  if (b.magnitude == 1) return a;  // every entry is 0 and stays 0
  if (b.magnitude > kCompareAbove) {
    FoldRest<Reduction::kCompare>(values, b, a, nullptr);
  } else {
    FoldRest<Reduction::kBarrett>(values, b, a, b.magnitude >= kVectorFrom ? row_kernel : nullptr);
  }
  return a;
}

#if defined(__x86_64__)
constexpr RowKernel kAvx2Row = fold_kernels::FoldRowAvx2, kAvx512Row = fold_kernels::FoldRowAvx512;
#else
constexpr RowKernel kAvx2Row = nullptr, kAvx512Row = nullptr;  // never run: the CPU reports no feature
#endif

// What each kernel is, in the order of FoldKernel.
struct KernelTable {
  const char* name;
  cpu::Features needs;  // the instruction sets its row is compiled for
  RowKernel row;        // nullptr: the portable steps only
};
constexpr KernelTable kKernels[] = {
    {"portable", 0, nullptr},
    {"avx2", cpu::kAvx2 | cpu::kFma, kAvx2Row},
    {"avx512", cpu::kAvx512f | cpu::kAvx512dq | cpu::kAvx2 | cpu::kFma, kAvx512Row},
};

const KernelTable& TableOf(FoldKernel kernel) { return kKernels[static_cast<std::size_t>(kernel)]; }

}  // namespace

const char* KernelName(FoldKernel kernel) { return TableOf(kernel).name; }

cpu::Features KernelNeeds(FoldKernel kernel) { return TableOf(kernel).needs; }

bool KernelSupported(FoldKernel kernel) { return cpu::CpuHas(KernelNeeds(kernel)); }

FoldKernel FastestFoldKernel() {
  static const FoldKernel fastest = KernelSupported(FoldKernel::kAvx512) ? FoldKernel::kAvx512
                                    : KernelSupported(FoldKernel::kAvx2) ? FoldKernel::kAvx2
                                                                         : FoldKernel::kPortable;
  return fastest;
}

std::vector<std::int64_t> FoldTableWith(FoldKernel kernel, std::span<const std::int64_t> values, std::int64_t m) {
  return Fold(values, m, TableOf(kernel).row);
}

std::vector<std::int64_t> FoldTable(std::span<const std::int64_t> values, std::int64_t m) {
  return FoldTableWith(FastestFoldKernel(), values, m);
}

}  // namespace solver
