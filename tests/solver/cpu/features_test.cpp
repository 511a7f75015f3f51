#include "solver/cpu/features.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using solver::cpu::Features;

// Each feature as the compiler's own probe reports it, which also asks the OS which
// register state it saves: the two must agree. Off x86-64 nothing is reported.
TEST(CpuFeatures, AgreeWithTheCompilersProbe) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  const struct {
    Features feature;
    bool compiler_says;
  } rows[] = {
      {solver::cpu::kAvx2, __builtin_cpu_supports("avx2") != 0},
      {solver::cpu::kFma, __builtin_cpu_supports("fma") != 0},
      {solver::cpu::kAvx512f, __builtin_cpu_supports("avx512f") != 0},
      {solver::cpu::kAvx512dq, __builtin_cpu_supports("avx512dq") != 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(solver::cpu::CpuHas(row.feature), row.compiler_says) << solver::cpu::FeatureNames(row.feature);
  // A set is had when each of its features is.
  const Features avx512 = solver::cpu::kAvx512f | solver::cpu::kAvx512dq;
  EXPECT_EQ(solver::cpu::CpuHas(avx512), rows[2].compiler_says && rows[3].compiler_says);
#else
  EXPECT_EQ(solver::cpu::ThisCpu(), Features{0});
#endif
}

TEST(CpuFeatures, Names) {
  const struct {
    Features features;
    const char* names;
  } rows[] = {
      {0, "none"},
      {solver::cpu::kAvx2, "AVX2"},
      {solver::cpu::kAvx2 | solver::cpu::kFma, "AVX2, FMA"},
      {solver::cpu::kAvx512f | solver::cpu::kAvx512dq, "AVX-512F, AVX-512DQ"},
      {solver::cpu::kAvx512f | solver::cpu::kAvx2, "AVX2, AVX-512F"},
  };
  for (const auto& row : rows) EXPECT_EQ(solver::cpu::FeatureNames(row.features), row.names);
}

// Each level asks for every feature of the level below it and more, so the highest
// supported one is the one the programs run, and every level below it runs too.
TEST(CpuLevels, EachAboveTheOneBefore) {
  using solver::cpu::IsaLevel;
  Features below = 0;
  for (const IsaLevel level : solver::cpu::kIsaLevels) {
    const Features needs = solver::cpu::LevelNeeds(level);
    EXPECT_EQ(needs & below, below) << solver::cpu::LevelName(level);
    if (level != IsaLevel::kPortable) {
      EXPECT_NE(needs, below) << solver::cpu::LevelName(level);
    }
    below = needs;
    EXPECT_EQ(solver::cpu::LevelSupported(level), level <= solver::cpu::ThisCpuLevel())
        << solver::cpu::LevelName(level);
  }
  EXPECT_STREQ(solver::cpu::LevelName(IsaLevel::kFma), "fma");
  EXPECT_EQ(solver::cpu::LevelNeeds(IsaLevel::kPortable), Features{0});
}

// The level the programs run here is the one that the run expects, where it names one
// in EXPECTED_CPU_LEVEL (as CI does for each CPU model it emulates): the tests ran on the
// CPU meant, not on the machine's own.
TEST(CpuLevels, ThisCpusIsTheExpectedOne) {
  const std::string level = solver::cpu::LevelName(solver::cpu::ThisCpuLevel());
  const std::string features = solver::cpu::FeatureNames(solver::cpu::ThisCpu());
  const char* expected = std::getenv("EXPECTED_CPU_LEVEL");
  if (expected == nullptr || *expected == '\0') {
    GTEST_SKIP() << "EXPECTED_CPU_LEVEL names no level; this CPU's is " << level << " (" << features << ")";
  }
  EXPECT_EQ(level, expected) << "this CPU's features: " << features;
}

}  // namespace
