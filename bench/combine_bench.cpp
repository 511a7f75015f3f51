// CombineRow of every kernel this CPU runs side by side: a node of n = 2^l words from
// its two children of 2^(l-1) and their product's row, l = 10 ... 22, modulo
// 998,244,353. Names are combine/kernel/log2(n).
// Run: build/bench/combine_bench --benchmark_repetitions=5 --benchmark_min_time=0.05
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solver/product/combine.hpp"
#include "solver/product/ntt.hpp"

namespace {

using solver::NttKernel;

constexpr std::uint32_t kPrime = 998'244'353;

void Run(benchmark::State& state, NttKernel kernel, int log_n) {
  const std::size_t n = std::size_t{1} << log_n;
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> s(n);
  std::vector<std::uint32_t> c(n - 1);
  for (auto& v : s) v = random() % kPrime;
  for (auto& v : c) v = static_cast<std::uint32_t>(random() % kPrime);
  // The node's words are residues again, so repeating it in place keeps its inputs valid.
  for (auto _ : state) {
    solver::CombineRow(kernel, s, n / 2, c, kPrime);
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

}  // namespace

int main(int argc, char** argv) {
  for (const NttKernel kernel : {NttKernel::kPortable, NttKernel::kAvx2, NttKernel::kAvx512}) {
    if (!solver::KernelSupported(kernel)) continue;
    for (int l = 10; l <= 22; l += 2) {
      const std::string name = std::string("combine/") + solver::KernelName(kernel) + "/" + std::to_string(l);
      benchmark::RegisterBenchmark(name.c_str(), Run, kernel, l)->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
