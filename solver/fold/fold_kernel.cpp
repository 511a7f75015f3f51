#include "solver/fold/fold_kernel.hpp"

#include "solver/fold/barrett.hpp"
#include "solver/fold/fold.hpp"
#if defined(__x86_64__)
#include <cpuid.h>

#include "solver/fold/fold_kernels.hpp"
#endif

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

RowKernel RowKernelOf(FoldKernel kernel) {
  switch (kernel) {
#if defined(__x86_64__)
    case FoldKernel::kAvx2:
      return fold_rows::FoldRowAvx2;
    case FoldKernel::kAvx512:
      return fold_rows::FoldRowAvx512;
#endif
    default:
      return nullptr;
  }
}

#if defined(__x86_64__)
// True when the OS saves the AVX-512 state (XCR0: SSE, AVX, opmask and both halves of
// the ZMM registers) across context switches, without which the CPU's AVX-512 cannot
// be used.
bool OsSavesZmmState() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  constexpr unsigned kZmmState = 0xE6;  // bits 1, 2, 5, 6, 7
  return (xcr0_low & kZmmState) == kZmmState;
}
#endif

bool CheckSupported(FoldKernel kernel) {
  switch (kernel) {
    case FoldKernel::kPortable:
      return true;
#if defined(__x86_64__)
    case FoldKernel::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case FoldKernel::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && OsSavesZmmState();
#endif
    default:
      return false;
  }
}

// The fastest kernel the CPU supports, found once.
FoldKernel FastestKernel() {
  static const FoldKernel fastest = KernelSupported(FoldKernel::kAvx512) ? FoldKernel::kAvx512
                                    : KernelSupported(FoldKernel::kAvx2) ? FoldKernel::kAvx2
                                                                         : FoldKernel::kPortable;
  return fastest;
}

}  // namespace

bool KernelSupported(FoldKernel kernel) {
  static const bool supported[] = {CheckSupported(FoldKernel::kPortable), CheckSupported(FoldKernel::kAvx2),
                                   CheckSupported(FoldKernel::kAvx512)};
  return supported[static_cast<int>(kernel)];
}

std::vector<std::int64_t> FoldTableWith(FoldKernel kernel, std::span<const std::int64_t> values, std::int64_t m) {
  return Fold(values, m, RowKernelOf(kernel));
}

std::vector<std::int64_t> FoldTable(std::span<const std::int64_t> values, std::int64_t m) {
  return FoldTableWith(FastestKernel(), values, m);
}

}  // namespace solver
