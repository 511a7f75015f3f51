// The fold kernels side by side on the same full-range values: the plain
// reference, the portable kernel and the AVX2 kernel (when the CPU has it), for a
// small prime, a 62-bit modulus and a small modulus. The "per_step" counter is
// the time of one multiply-and-remainder step (a case of n values has n(n-1)/2).
// Run: build/bench/fold_kernel_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "solver/fold.hpp"
#include "solver/fold_kernel.hpp"

namespace {

using Kernel = std::vector<std::int64_t> (*)(std::span<const std::int64_t>, std::int64_t);

std::vector<std::int64_t> FullRangeValues(std::size_t n) {
  std::mt19937_64 random(42);
  std::vector<std::int64_t> values(n);
  for (auto& v : values) v = static_cast<std::int64_t>(random());
  return values;
}

void RunKernel(benchmark::State& state, Kernel kernel, std::int64_t m) {
  if (kernel == solver::FoldTableAvx2 && !solver::Avx2Supported()) {
    state.SkipWithError("no AVX2 and FMA on this CPU");
    return;
  }
  const auto values = FullRangeValues(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(solver::MaxEntry(kernel(values, m)));
  const double steps = static_cast<double>(values.size()) * static_cast<double>(values.size() - 1) / 2;
  // Seconds per step, printed with an SI prefix (e.g. "1.2n" is 1.2 ns).
  state.counters["per_step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr std::int64_t kPrime = 1'000'000'007;
constexpr std::int64_t k62Bit = (std::int64_t{1} << 62) - 57;
constexpr std::int64_t kSmall = 97;

#define FOLD_BENCH(name, kernel, m) \
  BENCHMARK_CAPTURE(RunKernel, name, kernel, m)->Arg(4000)->Unit(benchmark::kMillisecond)

FOLD_BENCH(reference_1e9_7, solver::FoldTableReference, kPrime);
FOLD_BENCH(portable_1e9_7, solver::FoldTablePortable, kPrime);
FOLD_BENCH(avx2_1e9_7, solver::FoldTableAvx2, kPrime);
FOLD_BENCH(reference_62bit, solver::FoldTableReference, k62Bit);
FOLD_BENCH(portable_62bit, solver::FoldTablePortable, k62Bit);
FOLD_BENCH(avx2_62bit, solver::FoldTableAvx2, k62Bit);
FOLD_BENCH(reference_97, solver::FoldTableReference, kSmall);
FOLD_BENCH(portable_97, solver::FoldTablePortable, kSmall);

}  // namespace

BENCHMARK_MAIN();
