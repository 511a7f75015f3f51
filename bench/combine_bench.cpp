// CombineRow of every kernel this CPU runs side by side: a node of n = 2^l words from
// its two children of 2^(l-1) and their product's row, l = 10 ... 22, modulo
// 998,244,353. Names are combine/kernel/log2(n). Then the node's step from its
// product's residues modulo k CRT primes and p: node/p/k/scalar/log2(n) hands the
// portable Reconstruct's residues to Combine one by one, node/p/k/level/log2(n) is
// CrtReconstruction::CombineNode with each vector level this CPU runs (avx2: Garner's
// digits, then the pass from their pairs in words; fma: the digits, then the pass in
// double lanes below 2^50, else as avx2; avx512: the explicit CRT's pass where its
// margin holds, else as fma with its own digits), for 10^9 (three primes), 2^40 - 87
// (three and four), 2^50 - 27 (four and five) and 2^62 - 57 (five and six).
// Run: build/bench/combine_bench --benchmark_repetitions=5 --benchmark_min_time=0.05
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/crt/crt.hpp"
#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/combine.hpp"

namespace {

using solver::cpu::IsaLevel;

constexpr std::uint32_t kPrime = 998'244'353;

void Run(benchmark::State& state, IsaLevel kernel, int log_n) {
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

// The node's step from its product's residues modulo k CRT primes, modulo p: `vector`
// is CombineNode with the level's table, else the portable Reconstruct's residues go to
// Combine one by one; both copy the rows back in first, as each run overwrites them.
void RunNode(benchmark::State& state, bool vector, IsaLevel level, std::uint64_t p, std::size_t k, int log_n) {
  const std::size_t n = std::size_t{1} << log_n, c = n - 1;
  std::mt19937_64 random(8);
  std::vector<std::uint64_t> s(n);
  std::vector<std::uint32_t> residues(k * c), rows(residues.size());
  for (auto& v : s) v = random() % p;
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t i = 0; i < c; ++i)
      residues[j * c + i] = static_cast<std::uint32_t>(random() % solver::kCrtPrimes[j]);
  const solver::CrtReconstruction crt(p, k);
  const solver::WordModulus modulus = solver::MakeWordModulus(p);
  for (auto _ : state) {
    rows = residues;
    if (vector) {
      crt.CombineNode(level, k, rows, s, n / 2);
    } else {
      crt.Reconstruct(IsaLevel::kPortable, k, rows, c,
                      [&](auto residue) { solver::Combine(s, n / 2, residue, modulus); });
    }
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

}  // namespace

int main(int argc, char** argv) {
  for (const IsaLevel kernel : solver::cpu::kIsaLevels) {
    if (!solver::cpu::LevelSupported(kernel)) continue;
    for (int l = 10; l <= 22; l += 2) {
      const std::string name = std::string("combine/") + solver::cpu::LevelName(kernel) + "/" + std::to_string(l);
      benchmark::RegisterBenchmark(name.c_str(), Run, kernel, l)->Unit(benchmark::kMicrosecond);
    }
  }
  const struct {
    const char* name;
    std::uint64_t p;
    std::size_t k;
  } rows[] = {{"1e9", 1'000'000'000, 3},
              {"2^40-87", (std::uint64_t{1} << 40) - 87, 3},
              {"2^40-87", (std::uint64_t{1} << 40) - 87, 4},
              {"2^50-27", (std::uint64_t{1} << 50) - 27, 4},
              {"2^50-27", (std::uint64_t{1} << 50) - 27, 5},
              {"2^62-57", (std::uint64_t{1} << 62) - 57, 5},
              {"2^62-57", (std::uint64_t{1} << 62) - 57, 6}};
  for (const auto& row : rows) {
    const std::string prefix = std::string("node/") + row.name + "/" + std::to_string(row.k) + "/";
    for (int l = 10; l <= 22; l += 4)
      benchmark::RegisterBenchmark((prefix + "scalar/" + std::to_string(l)).c_str(), RunNode, false,
                                   IsaLevel::kPortable, row.p, row.k, l)
          ->Unit(benchmark::kMicrosecond);
    for (const IsaLevel level : {IsaLevel::kAvx2, IsaLevel::kFma, IsaLevel::kAvx512}) {
      if (!solver::cpu::LevelSupported(level)) continue;
      for (int l = 10; l <= 22; l += 4)
        benchmark::RegisterBenchmark((prefix + solver::cpu::LevelName(level) + "/" + std::to_string(l)).c_str(),
                                     RunNode, true, level, row.p, row.k, l)
            ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
