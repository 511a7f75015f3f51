// The fold kernels side by side on the same full-range values: the plain
// reference and every kernel of FoldKernel (those this CPU lacks are reported as
// skipped), for a prime near 10^9, a 62-bit modulus and a small modulus. The "per_step" counter is
// the time of one multiply-and-remainder step (a case of n values has n(n-1)/2).
// Run: build/bench/fold_kernel_bench --benchmark_filter=/4000 --benchmark_repetitions=5
//        --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"

namespace {

using solver::FoldKernel;

std::vector<std::int64_t> FullRangeValues(std::size_t n) {
  std::mt19937_64 random(42);
  std::vector<std::int64_t> values(n);
  for (auto& v : values) v = static_cast<std::int64_t>(random());
  return values;
}

// fold(values, m) repeated; per_step is the time of one step.
template <typename Fold>
void RunFold(benchmark::State& state, Fold fold, std::int64_t m) {
  const auto values = FullRangeValues(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(solver::MaxEntry(fold(values, m)));
  const double steps = static_cast<double>(values.size()) * static_cast<double>(values.size() - 1) / 2;
  // Seconds per step, printed with an SI prefix (e.g. "1.2n" is 1.2 ns).
  state.counters["per_step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RunReference(benchmark::State& state, std::int64_t m) { RunFold(state, solver::FoldTableReference, m); }

void RunKernel(benchmark::State& state, FoldKernel kernel, std::int64_t m) {
  if (!solver::KernelSupported(kernel)) {
    // No commas: bench/fold_kernel.sh reads the message from CSV.
    const std::string why = std::string("this CPU or build lacks the instruction sets of the ") +
                            solver::KernelName(kernel) + " kernel";
    state.SkipWithError(why.c_str());
    return;
  }
  RunFold(state, [kernel](std::span<const std::int64_t> values, std::int64_t m) {
    return solver::FoldTableWith(kernel, values, m);
  }, m);
}

constexpr std::int64_t kPrime = 1'000'000'007;
constexpr std::int64_t k62Bit = (std::int64_t{1} << 62) - 57;
constexpr std::int64_t kSmall = 97;

// N = 4,000 for every kernel; the vector kernels also at N = 30,000, the case of
// bench/fold_kernel.sh.
#define FOLD_REFERENCE(name, m) BENCHMARK_CAPTURE(RunReference, name, m)->Arg(4000)->Unit(benchmark::kMillisecond)
#define FOLD_KERNEL(name, kernel, m) \
  BENCHMARK_CAPTURE(RunKernel, name, FoldKernel::kernel, m)->Arg(4000)->Unit(benchmark::kMillisecond)
#define FOLD_VECTOR_KERNEL(name, kernel, m) FOLD_KERNEL(name, kernel, m)->Arg(30000)

FOLD_REFERENCE(reference_1e9_7, kPrime);
FOLD_KERNEL(portable_1e9_7, kPortable, kPrime);
FOLD_VECTOR_KERNEL(avx2_1e9_7, kAvx2, kPrime);
FOLD_VECTOR_KERNEL(avx512_1e9_7, kAvx512, kPrime);
FOLD_REFERENCE(reference_62bit, k62Bit);
FOLD_KERNEL(portable_62bit, kPortable, k62Bit);
FOLD_VECTOR_KERNEL(avx2_62bit, kAvx2, k62Bit);
FOLD_VECTOR_KERNEL(avx512_62bit, kAvx512, k62Bit);
FOLD_REFERENCE(reference_97, kSmall);
FOLD_KERNEL(portable_97, kPortable, kSmall);

}  // namespace

BENCHMARK_MAIN();
