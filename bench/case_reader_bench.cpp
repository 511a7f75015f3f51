// Reading the solver's input without its answers: CaseReader::Next over one case of
// 10^6 values in memory, read in the solver's 64 KiB blocks, for the value ranges of
// bench/make_cases inputs: [0, 10^9] (9 digits, one space between), [-2^31, 0] (a sign
// and 10 digits), [0, 2^22] (7 digits), {0, 1} (1 digit), full-range int64 values
// (mostly 19 digits and a sign), and [0, 10^9] one value a line.
// Names are case_reader/<range>; items are values.
// Run: build/bench/case_reader_bench --benchmark_repetitions=10 --benchmark_min_time=0.2
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "solver/io/case_reader.hpp"
#include "solver/io/input.hpp"
#include "solver/io/number_reader.hpp"
#include "solver/memory/large_allocator.hpp"

namespace {

constexpr std::int64_t kCount = 1'000'000;

// Hands out a string, capacity bytes at a time.
class StringSource final : public solver::BlockSource {
 public:
  explicit StringSource(std::string_view bytes) : rest_(bytes) {}
  long Fill(unsigned char* buffer, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, rest_.size());
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return static_cast<long>(n);
  }

 private:
  std::string_view rest_;
};

// One case of kCount values drawn uniformly from [lo, hi], separated by separator, then
// the terminator "0 0".
std::string MakeInput(std::int64_t lo, std::int64_t hi, char separator) {
  std::mt19937_64 random(1);
  std::uniform_int_distribution<std::int64_t> value(lo, hi);
  std::string input = std::to_string(kCount) + " 998244353\n";
  for (std::int64_t i = 0; i < kCount; ++i) input += std::to_string(value(random)) + separator;
  return input + "\n0 0\n";
}

void Run(benchmark::State& state, std::int64_t lo, std::int64_t hi, char separator) {
  const std::string input = MakeInput(lo, hi, separator);
  solver::LargeVector<std::int64_t> values;
  for (auto _ : state) {
    StringSource source(input);
    solver::NumberReader numbers(source, solver::kInputBlockSize);
    solver::CaseReader cases(numbers);
    if (cases.Next(values) != solver::CaseStatus::kCase || values.size() != kCount) state.SkipWithError("misread");
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min(),
                         kMax = std::numeric_limits<std::int64_t>::max();
  benchmark::RegisterBenchmark("case_reader/0..1e9", Run, 0, 1'000'000'000, ' ')->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("case_reader/-2^31..0", Run, -(std::int64_t{1} << 31), 0, ' ')
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("case_reader/0..2^22", Run, 0, std::int64_t{1} << 22, ' ')
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("case_reader/0..1", Run, 0, 1, ' ')->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("case_reader/int64", Run, kMin + 1, kMax, ' ')->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("case_reader/0..1e9_lines", Run, 0, 1'000'000'000, '\n')->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
