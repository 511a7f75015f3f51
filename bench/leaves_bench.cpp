// The product tree's leaves (solver/product/tree/leaves.hpp) of every kernel this CPU runs:
// LeafSums of 2^16 values in full leaves of the tree's size (LeafSize), modulo
// 998,244,353 and 10^9 + 7 (odd, below 2^31: the 32-bit lanes', lazy below 2^30), 2^31 - 1
// (theirs, strict), 2^32 + 15, 2^40 - 87 and 2^48 + 1 (the double lanes', with FMA) and
// 2^62 - 57 (the plain form's wide words).
// Names are leaves/kernel/modulus.
// Run: build/bench/leaves_bench --benchmark_repetitions=5 --benchmark_min_time=0.1
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/leaves.hpp"

namespace {

using solver::cpu::IsaLevel;

constexpr std::uint64_t kModuli[] = {998'244'353,
                                     1'000'000'007,
                                     (std::uint64_t{1} << 31) - 1,
                                     (std::uint64_t{1} << 32) + 15,
                                     (std::uint64_t{1} << 40) - 87,
                                     (std::uint64_t{1} << 48) + 1,
                                     (std::uint64_t{1} << 62) - 57};
constexpr std::size_t kCount = std::size_t{1} << 16;

void Run(benchmark::State& state, IsaLevel kernel, std::uint64_t p) {
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> values(kCount);
  for (auto& v : values) v = random() % p;
  const std::vector<std::uint64_t> original = values;
  const std::size_t length = solver::LeafSize(kernel, p);
  for (auto _ : state) {
    state.PauseTiming();
    values = original;
    state.ResumeTiming();
    solver::LeafSums(kernel, values, length, p);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

}  // namespace

int main(int argc, char** argv) {
  for (const IsaLevel kernel : solver::cpu::kIsaLevels) {
    if (!solver::cpu::LevelSupported(kernel)) continue;
    for (const std::uint64_t p : kModuli) {
      const std::string name = std::string("leaves/") + solver::cpu::LevelName(kernel) + "/" + std::to_string(p);
      benchmark::RegisterBenchmark(name.c_str(), Run, kernel, p)->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
