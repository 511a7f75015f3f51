// The quadratic fold (FoldTableWith) and the product-tree shortcut (ProductTableWith)
// side by side on the same values of one sign, both with one level's tables (the
// running CPU's, or --level=NAME: portable, avx2, fma or avx512, one it supports), for
// sizes around their break-even and a modulus of each kind the two paths treat
// differently (kModuli). After the usual report comes a table per modulus: the median
// time of each path per size, their ratio, and the size from which the tree is faster
// at every larger size measured, which sets the level's ProductMinSizes
// (solver/product/modulus_class.hpp).
// Run: build/bench/product_path_bench [--level=fma] --benchmark_repetitions=5 --benchmark_min_time=0.1
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/product_path.hpp"

namespace {

struct Modulus {
  const char* name;
  std::int64_t m;
};

constexpr Modulus kModuli[] = {
    {"97", 97},                                   // portable fold, one prime
    {"32749", 32'749},                            // portable fold, two primes
    {"1e6_3", 1'000'003},                         // vector fold, two primes
    {"998244353", 998'244'353},                   // the direct transform
    {"1e9_7", 1'000'000'007},                     // three primes
    {"2e32_15", (std::int64_t{1} << 32) + 15},    // three primes, leaves above 2^32
    {"2e40_87", (std::int64_t{1} << 40) - 87},    // three primes here, four from N = 2^13
    {"2e48_1", (std::int64_t{1} << 48) + 1},      // four primes
    {"2e62_57", (std::int64_t{1} << 62) - 57},    // five primes
    {"2e62_135", (std::int64_t{1} << 62) + 135},  // five primes, the fold's steps above 2^62; values past two 0
    {"2e63_1", INT64_MAX},                        // five primes, the fold's steps above 2^62; values all 0
};

// Powers of two, the sizes just above them (where the top product's transform doubles)
// and steps between them.
constexpr std::int64_t kSizes[] = {16,   24,   32,   48,   64,   96,   128,  130,  160,  192,  224,  256,  258,  320,
                                   384,  448,  512,  514,  640,  768,  896,  1024, 1026, 1280, 1536, 1792, 2048, 2050,
                                   2304, 2560, 2816, 3072, 3584, 4096, 4098, 5120, 6144, 7168, 8192, 8194};

// n values uniform in [1, min(10^9, b)], where b is the largest value the shortcut's
// guard admits after the first two for modulus m: (|m| - 1) * (b + 1) <= 2^63 - 1. None
// is 0, as both paths leave zeros out and the choice counts the values other than 0
// (PlanCase); above 2^62 b is 0, and every value past the first two is 0.
std::vector<std::int64_t> OneSignedValues(std::size_t n, std::int64_t m) {
  const std::uint64_t later_bound = static_cast<std::uint64_t>(INT64_MAX) / (solver::Magnitude(m) - 1) - 1;
  const auto high = static_cast<std::int64_t>(std::min<std::uint64_t>(1'000'000'000, later_bound));
  std::mt19937_64 random(42);
  std::vector<std::int64_t> values(n);
  for (auto& v : values) v = std::uniform_int_distribution<std::int64_t>(std::min<std::int64_t>(1, high), high)(random);
  return values;
}

using TableOf = std::vector<std::int64_t> (*)(solver::cpu::IsaLevel, std::span<const std::int64_t>, std::int64_t);

void RunTable(benchmark::State& state, TableOf table, solver::cpu::IsaLevel level,
              const std::vector<std::int64_t>& values, std::int64_t m) {
  for (auto _ : state) benchmark::DoNotOptimize(solver::MaxEntry(table(level, values, m)));
}

// The level named by a --level=NAME argument, taken out of argv, else the running CPU's;
// false for a name no level has or a level the CPU lacks.
bool TakeLevel(int& argc, char** argv, solver::cpu::IsaLevel& level) {
  level = solver::cpu::ThisCpuLevel();
  constexpr const char* kFlag = "--level=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) != 0) continue;
    const char* name = argv[i] + std::strlen(kFlag);
    const auto named =
        std::find_if(std::begin(solver::cpu::kIsaLevels), std::end(solver::cpu::kIsaLevels),
                     [name](solver::cpu::IsaLevel l) { return std::strcmp(solver::cpu::LevelName(l), name) == 0; });
    if (named == std::end(solver::cpu::kIsaLevels) || !solver::cpu::LevelSupported(*named)) return false;
    level = *named;
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
    --i;
  }
  return true;
}

// The console report, then the tables: of the medians when repeated, else of the runs.
class CrossingReporter : public benchmark::ConsoleReporter {
 public:
  CrossingReporter() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool summary = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median" : run.repetitions == 1;
      if (!summary || run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;  // fold_<modulus>/N or tree_<modulus>/N
      const std::size_t slash = name.find('/');
      Times& times = times_[name.substr(5, slash - 5)][std::stol(name.substr(slash + 1))];
      (name.starts_with("fold_") ? times.fold : times.tree) = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    char line[80];
    for (const Modulus& modulus : kModuli) {
      const auto sizes = times_.find(modulus.name);
      if (sizes == times_.end()) continue;
      out << "\n" << modulus.name << ": N, fold (us), tree (us), tree / fold\n";
      long tree_wins_from = 0;  // 0 while the tree is slower at the largest size so far
      for (const auto& [n, times] : sizes->second) {
        if (times.fold == 0 || times.tree == 0) continue;  // one path filtered out
        std::snprintf(line, sizeof line, "%6ld %10.1f %10.1f %6.2f\n", n, times.fold, times.tree,
                      times.tree / times.fold);
        out << line;
        if (times.tree >= times.fold) tree_wins_from = 0;
        else if (tree_wins_from == 0) tree_wins_from = n;
      }
      if (tree_wins_from != 0) out << "the tree is faster from N = " << tree_wins_from << "\n";
      else out << "the tree is slower at the largest N\n";
    }
  }

 private:
  struct Times {
    double fold = 0, tree = 0;
  };
  std::map<std::string, std::map<long, Times>> times_;  // by modulus, then N
};

}  // namespace

int main(int argc, char** argv) {
  solver::cpu::IsaLevel level;
  if (!TakeLevel(argc, argv, level)) {
    std::fprintf(stderr, "product_path_bench: --level= takes portable, avx2, fma or avx512, one this CPU runs\n");
    return 2;
  }
  std::fprintf(stderr, "product_path_bench: the %s level's tables\n", solver::cpu::LevelName(level));
  for (const Modulus& modulus : kModuli) {
    for (const std::int64_t n : kSizes) {
      const auto values = OneSignedValues(static_cast<std::size_t>(n), modulus.m);
      if (!solver::ProductApplies(values, modulus.m)) {
        std::fprintf(stderr, "product_path_bench: the shortcut does not apply to m = %s, N = %lld\n", modulus.name,
                     static_cast<long long>(n));
        return 1;
      }
      // The fold without a progress report, in the tree's signature.
      constexpr TableOf kFold = [](solver::cpu::IsaLevel level, std::span<const std::int64_t> values, std::int64_t m) {
        return solver::FoldTableWith(level, values, m);
      };
      for (const auto& [path, table] : {std::pair{"fold_", kFold}, std::pair{"tree_", &solver::ProductTableWith}}) {
        const std::string name = path + std::string(modulus.name) + "/" + std::to_string(n);
        benchmark::RegisterBenchmark(name.c_str(), RunTable, TableOf{table}, level, values, modulus.m)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CrossingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
