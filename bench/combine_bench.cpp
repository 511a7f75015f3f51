// CombineRow of every kernel this CPU runs side by side: a node of n = 2^l words from
// its two children of 2^(l-1) and their product's row, l = 10 ... 22, modulo
// 998,244,353. Names are combine/kernel/log2(n). Then the node's step from its
// product's residues with the AVX2 kernel's Garner digits, modulo four CRT primes and
// 2^40 - 87 (node/) and five and 2^62 - 57 (node62/): scalar/log2(n) hands
// Reconstruct's residues to Combine one by one, fma/log2(n) (on CPUs with AVX2 and
// FMA) is CombineNode's pass in double lanes, pairs/log2(n) its pass from pairs of
// digits in words.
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
// is CombineNode with the level's table, else Reconstruct's residues go to Combine one by
// one; both copy the rows back in first, as each run overwrites them.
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
      crt.Reconstruct(level, k, rows, c, [&](auto residue) { solver::Combine(s, n / 2, residue, modulus); });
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
  if (solver::cpu::LevelSupported(IsaLevel::kAvx2)) {
    // Modulo 2^40 - 87 with four primes the vector step is in double lanes (the fma
    // level); modulo 2^62 - 57 with five, from pairs of digits in words (avx2).
    const struct {
      const char* name;
      std::uint64_t p;
      std::size_t k;
      bool needs_fma;
    } rows[] = {{"node/", (std::uint64_t{1} << 40) - 87, 4, true},
                {"node62/", (std::uint64_t{1} << 62) - 57, 5, false}};
    for (const auto& row : rows) {
      for (const bool vector : {false, true}) {
        const IsaLevel level = row.needs_fma ? IsaLevel::kFma : IsaLevel::kAvx2;
        if (!solver::cpu::LevelSupported(level)) continue;
        for (int l = 10; l <= 22; l += 2) {
          const std::string name = std::string(row.name) +
                                   (!vector         ? "scalar/"
                                    : row.needs_fma ? "fma/"
                                                    : "pairs/") +
                                   std::to_string(l);
          benchmark::RegisterBenchmark(name.c_str(), RunNode, vector, level, row.p, row.k, l)
              ->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
