// The transforms of every kernel this CPU runs side by side: ForwardTransform,
// InverseTransform and PointwiseProduct for lengths 2^10 ... 2^22, and
// ForwardTransformTimes (forward_times) beside the ForwardTransform and PointwiseProduct
// that it fuses (forward_then_pointwise), InverseTransformOfProductAndSum
// (inverse_of_product_and_sum) beside PointwiseProductAndSum and InverseTransform
// (product_and_sum_then_inverse), modulo 998,244,353
// (below 2^30: the vector kernels' lazy butterflies) and 2,013,265,921 (above 2^30:
// every value kept reduced). Names are op/kernel/prime/log2(length); and
// MixedRadixDigits of 2^16 values modulo the first k CRT primes, digits/kernel/k, and
// ValueResidues of the same values modulo 10^9 + 7, value_residues/kernel/k;
// BivariateConvolution of two operands of `blocks` blocks each at transforms of 2^l
// points, bivariate/kernel/l/blocks; and the product tree of n values modulo 10^9 + 7
// with its transforms capped at 2^l points, so that its top products take many blocks,
// tree/l/n, and of n values modulo 2^62 - 57, tree62/n (the fastest kernel).
// Run: build/bench/ntt_bench --benchmark_repetitions=5 --benchmark_min_time=0.05
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "solver/product/crt/crt.hpp"
#include "solver/product/transform/bivariate_convolution.hpp"
#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/tree.hpp"

namespace {

using solver::cpu::IsaLevel;

constexpr std::uint32_t kPrimes[] = {998'244'353, 2'013'265'921};
constexpr int kLogMin = 10, kLogMax = 22;

std::vector<std::uint32_t> RandomResidues(std::size_t n, std::uint32_t q) {
  std::mt19937 random(7);
  std::vector<std::uint32_t> x(n);
  for (auto& v : x) v = std::uniform_int_distribution<std::uint32_t>(0, q - 1)(random);
  return x;
}

enum class Op {
  kForward,
  kInverse,
  kPointwise,
  kForwardTimes,
  kForwardThenPointwise,
  kInverseOfProductAndSum,
  kProductAndSumThenInverse
};

void Run(benchmark::State& state, IsaLevel kernel, const solver::NttRoots* roots, Op op, int log_length) {
  const std::size_t n = std::size_t{1} << log_length;
  std::vector<std::uint32_t> x = RandomResidues(n, roots->prime.q);
  const std::vector<std::uint32_t> y = RandomResidues(n, roots->prime.q);
  std::vector<std::uint32_t> sum(n);
  const std::uint32_t k_a = 12345, k_b = roots->prime.q - 1;
  // Each op maps [0, q) to [0, q), so repeating it in place keeps its inputs valid.
  for (auto _ : state) {
    switch (op) {
      case Op::kForward: solver::ForwardTransform(kernel, *roots, x); break;
      case Op::kInverse: solver::InverseTransform(kernel, *roots, x); break;
      case Op::kPointwise: solver::PointwiseProduct(kernel, roots->prime, x, y); break;
      case Op::kForwardTimes: solver::ForwardTransformTimes(kernel, *roots, x, y); break;
      case Op::kForwardThenPointwise:
        solver::ForwardTransform(kernel, *roots, x);
        solver::PointwiseProduct(kernel, roots->prime, x, y);
        break;
      case Op::kInverseOfProductAndSum:
        solver::InverseTransformOfProductAndSum(kernel, *roots, x, y, sum, k_a, k_b);
        break;
      case Op::kProductAndSumThenInverse:
        solver::PointwiseProductAndSum(kernel, *roots, x, y, sum, k_a, k_b);
        solver::InverseTransform(kernel, *roots, x);
        break;
    }
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Garner's digits of `count` values from their residues modulo the first k CRT primes.
void Digits(benchmark::State& state, IsaLevel kernel, std::size_t k) {
  constexpr std::size_t kCount = std::size_t{1} << 16;
  std::vector<solver::NttPrime> primes;
  for (std::size_t j = 0; j < k; ++j) primes.push_back(solver::MakeNttPrime(solver::kCrtPrimes[j]));
  const solver::MixedRadix radix = solver::MakeMixedRadix(primes);
  std::vector<std::uint32_t> rows;
  for (const solver::NttPrime& prime : primes) {
    const std::vector<std::uint32_t> row = RandomResidues(kCount, prime.q);
    rows.insert(rows.end(), row.begin(), row.end());
  }
  const std::vector<std::uint32_t> residues = rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows = residues;
    state.ResumeTiming();
    solver::MixedRadixDigits(kernel, radix, rows.data(), kCount, kCount);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// The residues modulo 10^9 + 7 of `count` values from their residues modulo the first k
// CRT primes.
void ValueResidues(benchmark::State& state, IsaLevel kernel, std::size_t k) {
  constexpr std::size_t kCount = std::size_t{1} << 16;
  std::vector<solver::NttPrime> primes;
  for (std::size_t j = 0; j < k; ++j) primes.push_back(solver::MakeNttPrime(solver::kCrtPrimes[j]));
  const solver::MixedRadix radix = solver::MakeMixedRadix(primes);
  const solver::DigitWeights weights = solver::MakeDigitWeights(radix, 1'000'000'007);
  std::vector<std::uint32_t> rows;
  for (const solver::NttPrime& prime : primes) {
    const std::vector<std::uint32_t> row = RandomResidues(kCount, prime.q);
    rows.insert(rows.end(), row.begin(), row.end());
  }
  const std::vector<std::uint32_t> residues = rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows = residues;
    state.ResumeTiming();
    solver::ValueResidues(kernel, radix, weights, rows.data(), kCount, kCount);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// The product of two operands of `blocks` blocks of 2^(log_length - 1) words each,
// modulo 998,244,353.
void Bivariate(benchmark::State& state, IsaLevel kernel, const solver::NttRoots* roots, int log_length,
               std::size_t blocks) {
  const std::size_t length = std::size_t{1} << log_length, words = blocks * length / 2;
  std::mt19937_64 random(8);
  std::vector<std::uint64_t> left(words), right(words);
  for (auto& w : left) w = random();
  for (auto& w : right) w = random();
  std::vector<std::uint32_t> out(2 * words - 1);
  for (auto _ : state) {
    solver::BivariateConvolution(kernel, *roots, left, right, length, out, {});
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// The elementary symmetric sums of n values modulo p (10^9 + 7: three primes at the
// top; 2^62 - 57: five at every level), with the transforms capped at 2^log_max points.
void Tree(benchmark::State& state, std::uint64_t p, int log_max, std::size_t n) {
  std::mt19937_64 random(9);
  std::vector<std::uint64_t> values(n);
  for (auto& v : values) v = random() % p;
  std::vector<std::uint64_t> sums(n);
  for (auto _ : state) {
    state.PauseTiming();
    sums = values;
    state.ResumeTiming();
    solver::ProductTreeSums(sums, p, solver::cpu::ThisCpuLevel(), log_max);
    benchmark::DoNotOptimize(sums.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

}  // namespace

int main(int argc, char** argv) {
  static std::vector<solver::NttRoots> roots;
  for (const std::uint32_t q : kPrimes) roots.push_back(solver::MakeNttRoots(solver::MakeNttPrime(q), kLogMax));
  const struct {
    Op op;
    const char* name;
  } ops[] = {{Op::kForward, "forward"},
             {Op::kInverse, "inverse"},
             {Op::kPointwise, "pointwise"},
             {Op::kForwardTimes, "forward_times"},
             {Op::kForwardThenPointwise, "forward_then_pointwise"},
             {Op::kInverseOfProductAndSum, "inverse_of_product_and_sum"},
             {Op::kProductAndSumThenInverse, "product_and_sum_then_inverse"}};
  for (const auto& [op, op_name] : ops)
    for (const IsaLevel kernel : {IsaLevel::kPortable, IsaLevel::kAvx2, IsaLevel::kAvx512}) {
      if (!solver::cpu::LevelSupported(kernel)) continue;
      for (const solver::NttRoots& r : roots)
        for (int k = kLogMin; k <= kLogMax; k += 2) {
          const std::string name = std::string(op_name) + "/" + solver::cpu::LevelName(kernel) + "/" +
                                   std::to_string(r.prime.q) + "/" + std::to_string(k);
          benchmark::RegisterBenchmark(name.c_str(), Run, kernel, &r, op, k)->Unit(benchmark::kMicrosecond);
        }
    }
  for (const IsaLevel kernel : {IsaLevel::kPortable, IsaLevel::kAvx2, IsaLevel::kAvx512}) {
    if (!solver::cpu::LevelSupported(kernel)) continue;
    for (const std::size_t k : {2, 3, 4, 5, 6}) {
      const std::string name = std::string("digits/") + solver::cpu::LevelName(kernel) + "/" + std::to_string(k);
      benchmark::RegisterBenchmark(name.c_str(), Digits, kernel, k)->Unit(benchmark::kMicrosecond);
      const std::string residues =
          std::string("value_residues/") + solver::cpu::LevelName(kernel) + "/" + std::to_string(k);
      benchmark::RegisterBenchmark(residues.c_str(), ValueResidues, kernel, k)->Unit(benchmark::kMicrosecond);
    }
  }
  for (const IsaLevel kernel : {IsaLevel::kPortable, IsaLevel::kAvx2, IsaLevel::kAvx512}) {
    if (!solver::cpu::LevelSupported(kernel)) continue;
    for (const auto& [log_length, blocks] :
         {std::pair{9, 4}, {9, 16}, {12, 2}, {12, 8}, {12, 32}, {12, 128}, {16, 2}, {16, 8}, {20, 2}, {20, 4}}) {
      const std::string name = std::string("bivariate/") + solver::cpu::LevelName(kernel) + "/" +
                               std::to_string(log_length) + "/" + std::to_string(blocks);
      benchmark::RegisterBenchmark(name.c_str(), Bivariate, kernel, &roots[0], log_length, blocks)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const auto& [log_max, n] : {std::pair{12, std::size_t{1} << 16},
                                   {12, std::size_t{1} << 18},
                                   {12, std::size_t{1} << 20},
                                   {14, std::size_t{1} << 20}}) {
    const std::string name = "tree/" + std::to_string(log_max) + "/" + std::to_string(n);
    benchmark::RegisterBenchmark(name.c_str(), Tree, 1'000'000'007, log_max, n)->Unit(benchmark::kMillisecond);
  }
  for (const std::size_t n : {std::size_t{4096}, std::size_t{1} << 16}) {
    const std::string name = "tree62/" + std::to_string(n);
    benchmark::RegisterBenchmark(name.c_str(), Tree, (std::uint64_t{1} << 62) - 57, 30, n)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
