// The fold side by side on the same values: the plain reference and the kernels of
// every instruction-set level (a level this CPU lacks is reported as skipped). The
// "per_step" counter is the time of one multiply-and-remainder step (a case of n values
// has n(n-1)/2).
//  - kernels/<level or reference>/<m>/4000: full-range values, for a prime near 10^9, a
//    62-bit modulus and a small one;
//  - bands/<level>/<m>/40000: values in [-2^62, 2^62] (as `make_cases 1 40000 m
//    -4611686018427387904 4611686018427387904` draws them) for a modulus of every band and
//    near every edge of the kernels' widths, and small_values/<level>/1000000007/40000:
//    values in [-10^6, 10^6], of mixed signs, so folded rather than multiplied.
// Run: build/bench/fold_kernel_bench --benchmark_filter=kernels/ --benchmark_repetitions=5
//        --benchmark_report_aggregates_only=true
//      bash bench/fold_kernel.sh for the bands, alternated with an earlier build's bench.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"

namespace {

using solver::cpu::IsaLevel;

std::vector<std::int64_t> Values(std::size_t n, std::int64_t low, std::int64_t high) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::int64_t> draw(low, high);
  std::vector<std::int64_t> values(n);
  for (auto& v : values) v = draw(random);
  return values;
}

// fold(values, m) repeated; per_step is the time of one step.
template <typename Fold>
void RunFold(benchmark::State& state, Fold fold, const std::vector<std::int64_t>& values, std::int64_t m) {
  for (auto _ : state) benchmark::DoNotOptimize(solver::MaxEntry(fold(values, m)));
  const double steps = static_cast<double>(values.size()) * static_cast<double>(values.size() - 1) / 2;
  // Seconds per step, printed with an SI prefix (e.g. "1.2n" is 1.2 ns).
  state.counters["per_step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RunReference(benchmark::State& state, std::int64_t m, std::int64_t low, std::int64_t high) {
  RunFold(state, solver::FoldTableReference, Values(static_cast<std::size_t>(state.range(0)), low, high), m);
}

void RunLevel(benchmark::State& state, IsaLevel level, std::int64_t m, std::int64_t low, std::int64_t high) {
  if (!solver::cpu::LevelSupported(level)) {
    // No commas: bench/fold_kernel.sh reads the message from CSV.
    const std::string why =
        std::string("this CPU or build lacks the instruction sets of the ") + solver::cpu::LevelName(level) + " level";
    state.SkipWithError(why.c_str());
    return;
  }
  const auto fold = [level](std::span<const std::int64_t> values, std::int64_t m) {
    return solver::FoldTableWith(level, values, m);
  };
  RunFold(state, fold, Values(static_cast<std::size_t>(state.range(0)), low, high), m);
}

constexpr std::int64_t kFullLow = INT64_MIN, kFullHigh = INT64_MAX;
constexpr std::int64_t kHalfLow = -(std::int64_t{1} << 62), kHalfHigh = std::int64_t{1} << 62;
constexpr std::int64_t kPrime = 1'000'000'007;

// Every band of the fold (solver/fold/fold_kernel.cpp) and the edges of the kernels' widths.
constexpr std::int64_t kBandModuli[] = {2,
                                        3,
                                        1000,
                                        32749,
                                        32771,
                                        (std::int64_t{1} << 31) - 1,
                                        kPrime,
                                        (std::int64_t{1} << 31) + 11,
                                        (std::int64_t{1} << 32) - 5,
                                        (std::int64_t{1} << 32) + 15,
                                        (std::int64_t{1} << 40) - 87,
                                        (std::int64_t{1} << 62) - 57,
                                        (std::int64_t{1} << 62) + 135,
                                        3 * (std::int64_t{1} << 61) - 1,
                                        INT64_MAX - 24,
                                        -3,
                                        -32749};

// Registers group/level/m/n.
void Register(const char* group, IsaLevel level, std::int64_t m, std::int64_t low, std::int64_t high, std::int64_t n) {
  std::string name = group;
  (name += '/') += solver::cpu::LevelName(level);
  (name += '/') += std::to_string(m);
  benchmark::RegisterBenchmark(name.c_str(), RunLevel, level, m, low, high)->Arg(n)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  for (const std::int64_t m : {kPrime, (std::int64_t{1} << 62) - 57, std::int64_t{97}}) {
    std::string name = "kernels/reference/";
    name += std::to_string(m);
    benchmark::RegisterBenchmark(name.c_str(), RunReference, m, kFullLow, kFullHigh)
        ->Arg(4000)
        ->Unit(benchmark::kMillisecond);
    for (const IsaLevel level : solver::cpu::kIsaLevels) Register("kernels", level, m, kFullLow, kFullHigh, 4000);
  }
  for (const IsaLevel level : {IsaLevel::kAvx512, IsaLevel::kFma, IsaLevel::kAvx2}) {
    for (const std::int64_t m : kBandModuli) Register("bands", level, m, kHalfLow, kHalfHigh, 40000);
    Register("small_values", level, kPrime, -1'000'000, 1'000'000, 40000);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
