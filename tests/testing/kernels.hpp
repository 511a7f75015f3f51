#pragma once
// The instruction-set levels (solver/cpu/features.hpp) as test parameters: every level,
// or those with vector code, each test named and printed by the level's name and
// skipped, saying why, on a CPU or build that cannot run it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "solver/cpu/features.hpp"

// How failures print a level parameter (found by argument-dependent lookup).
namespace solver::cpu {
inline void PrintTo(IsaLevel level, std::ostream* out) { *out << LevelName(level); }
}  // namespace solver::cpu

namespace test_support {

// Every level of the tables, and those with vector code.
inline constexpr solver::cpu::IsaLevel kEveryLevel[] = {solver::cpu::IsaLevel::kPortable, solver::cpu::IsaLevel::kAvx2,
                                                        solver::cpu::IsaLevel::kFma, solver::cpu::IsaLevel::kAvx512};
inline constexpr solver::cpu::IsaLevel kVectorLevels[] = {solver::cpu::IsaLevel::kAvx2, solver::cpu::IsaLevel::kFma,
                                                          solver::cpu::IsaLevel::kAvx512};

// Why code needing features cannot run here: "the <what> needs <features>; ...".
inline std::string WhyLacking(const std::string& what, solver::cpu::Features features) {
#if defined(__x86_64__)
  const char* where = "this CPU lacks some of them";
#else
  const char* where = "they exist in x86-64 builds only";
#endif
  return "the " + what + " needs " + solver::cpu::FeatureNames(features) + "; " + where;
}

// Why a test of level's code cannot run here. Requires !LevelSupported(level).
inline std::string WhyUnsupported(solver::cpu::IsaLevel level) {
  return WhyLacking(std::string(solver::cpu::LevelName(level)) + " level", solver::cpu::LevelNeeds(level));
}

// A test run once per level of its instantiation, skipped where the level cannot run.
class LevelParamTest : public testing::TestWithParam<solver::cpu::IsaLevel> {
 protected:
  void SetUp() override {
    if (!solver::cpu::LevelSupported(GetParam())) GTEST_SKIP() << WhyUnsupported(GetParam());
  }
};

// A test of one level's code, skipped, saying why, where the CPU or build cannot run it.
template <solver::cpu::IsaLevel kLevel>
class LevelTest : public testing::Test {
 protected:
  static constexpr solver::cpu::IsaLevel kTestLevel = kLevel;
  void SetUp() override {
    if (!solver::cpu::LevelSupported(kLevel)) GTEST_SKIP() << WhyUnsupported(kLevel);
  }
};

// Names each instantiated test by its level ("portable", "avx2", "fma", "avx512").
struct LevelParamName {
  std::string operator()(const testing::TestParamInfo<solver::cpu::IsaLevel>& info) const {
    return solver::cpu::LevelName(info.param);
  }
};

}  // namespace test_support
