#pragma once
// The instruction-set levels and the transform kernels as test parameters: every kernel,
// or the vector ones, each test named and printed by the level's or kernel's name and
// skipped, saying why, on a CPU or build that cannot run it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "solver/cpu/features.hpp"
#include "solver/product/ntt.hpp"

// How failures print a level or kernel parameter (found by argument-dependent lookup).
namespace solver::cpu {
inline void PrintTo(IsaLevel level, std::ostream* out) { *out << LevelName(level); }
}  // namespace solver::cpu
namespace solver {
inline void PrintTo(NttKernel kernel, std::ostream* out) { *out << KernelName(kernel); }
}  // namespace solver

namespace test_support {

inline constexpr solver::NttKernel kEveryNttKernel[] = {solver::NttKernel::kPortable, solver::NttKernel::kAvx2,
                                                        solver::NttKernel::kAvx512};
inline constexpr solver::NttKernel kVectorNttKernels[] = {solver::NttKernel::kAvx2, solver::NttKernel::kAvx512};

// Why code needing features cannot run here: "the <what> needs <features>; ...".
inline std::string WhyLacking(const std::string& what, solver::cpu::Features features) {
#if defined(__x86_64__)
  const char* where = "this CPU lacks some of them";
#else
  const char* where = "they exist in x86-64 builds only";
#endif
  return "the " + what + " needs " + solver::cpu::FeatureNames(features) + "; " + where;
}

// Why a test of kernel (an NttKernel) cannot run here. Requires !KernelSupported(kernel).
template <typename Kernel>
std::string WhyUnsupported(Kernel kernel) {
  return WhyLacking(std::string(solver::KernelName(kernel)) + " kernel", solver::KernelNeeds(kernel));
}

// Why a test of level's code cannot run here. Requires !LevelSupported(level).
inline std::string WhyUnsupported(solver::cpu::IsaLevel level) {
  return WhyLacking(std::string(solver::cpu::LevelName(level)) + " level", solver::cpu::LevelNeeds(level));
}

// A test run once per kernel of its instantiation, skipped where the kernel cannot run.
template <typename Kernel>
class KernelTest : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!solver::KernelSupported(this->GetParam())) GTEST_SKIP() << WhyUnsupported(this->GetParam());
  }
};

// Why code for AVX2 with FMA (the double lanes, solver/product/double_lanes_fma.hpp)
// cannot run here, naming what is missing; empty where the CPU has both. For
// GTEST_SKIP() << AvxFmaMissing() in the tests of such code.
inline std::string AvxFmaMissing() {
  constexpr solver::cpu::Features needed = solver::cpu::kAvx2 | solver::cpu::kFma;
  if (solver::cpu::CpuHas(needed)) return {};
#if defined(__x86_64__)
  return "needs AVX2 and FMA; this CPU lacks " + solver::cpu::FeatureNames(needed & ~solver::cpu::ThisCpu());
#else
  return "needs AVX2 and FMA, which exist in x86-64 builds only";
#endif
}

// A test of code for AVX2 with FMA, skipped, saying why, where the CPU or build lacks either.
class AvxFmaTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = AvxFmaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  }
};

// Names each instantiated test by its kernel ("portable", "avx2", "avx512").
struct KernelParamName {
  template <typename Kernel>
  std::string operator()(const testing::TestParamInfo<Kernel>& info) const {
    return solver::KernelName(info.param);
  }
};

}  // namespace test_support
