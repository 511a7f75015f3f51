#pragma once
// The fold kernels and the product's levels (solver/product/kernels.hpp) as test
// parameters: every one, or the vector ones, each test named and printed by its name and
// skipped, saying why, on a CPU or build that cannot run it.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "solver/cpu/features.hpp"
#include "solver/fold/fold_kernel.hpp"

namespace solver {
// How failures print a kernel or level parameter (found by argument-dependent lookup).
inline void PrintTo(FoldKernel kernel, std::ostream* out) { *out << KernelName(kernel); }
namespace cpu {
inline void PrintTo(IsaLevel level, std::ostream* out) { *out << LevelName(level); }
}  // namespace cpu
}  // namespace solver

namespace test_support {

// Every level of the product's tables, and those with vector code.
inline constexpr solver::cpu::IsaLevel kEveryLevel[] = {solver::cpu::IsaLevel::kPortable, solver::cpu::IsaLevel::kAvx2,
                                                        solver::cpu::IsaLevel::kFma, solver::cpu::IsaLevel::kAvx512};
inline constexpr solver::cpu::IsaLevel kVectorLevels[] = {solver::cpu::IsaLevel::kAvx2, solver::cpu::IsaLevel::kFma,
                                                          solver::cpu::IsaLevel::kAvx512};
// The same, by the names the transforms' tests use.
inline constexpr const auto& kEveryNttKernel = kEveryLevel;
inline constexpr const auto& kVectorNttKernels = kVectorLevels;

// The name, needs and support of a fold kernel or a level.
inline const char* NameOf(solver::FoldKernel kernel) { return solver::KernelName(kernel); }
inline const char* NameOf(solver::cpu::IsaLevel level) { return solver::cpu::LevelName(level); }
inline solver::cpu::Features NeedsOf(solver::FoldKernel kernel) { return solver::KernelNeeds(kernel); }
inline solver::cpu::Features NeedsOf(solver::cpu::IsaLevel level) { return solver::cpu::LevelNeeds(level); }
inline bool Supported(solver::FoldKernel kernel) { return solver::KernelSupported(kernel); }
inline bool Supported(solver::cpu::IsaLevel level) { return solver::cpu::LevelSupported(level); }

// Why a test of kernel (a FoldKernel or a level) cannot run here. Requires
// !Supported(kernel).
template <typename Kernel>
std::string WhyUnsupported(Kernel kernel) {
#if defined(__x86_64__)
  const char* where = "this CPU lacks some of them";
#else
  const char* where = "they exist in x86-64 builds only";
#endif
  return std::string("the ") + NameOf(kernel) + " kernels need " + solver::cpu::FeatureNames(NeedsOf(kernel)) + "; " +
         where;
}

// A test run once per kernel or level of its instantiation, skipped where it cannot run.
template <typename Kernel>
class KernelTest : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!Supported(this->GetParam())) GTEST_SKIP() << WhyUnsupported(this->GetParam());
  }
};

// A test of one level's code, skipped, saying why, where the CPU or build cannot run it.
template <solver::cpu::IsaLevel kLevel>
class LevelTest : public testing::Test {
 protected:
  static constexpr solver::cpu::IsaLevel kTestLevel = kLevel;
  void SetUp() override {
    if (!Supported(kLevel)) GTEST_SKIP() << WhyUnsupported(kLevel);
  }
};

// Names each instantiated test by its kernel or level ("portable", "avx2", "fma", "avx512").
struct KernelParamName {
  template <typename Kernel>
  std::string operator()(const testing::TestParamInfo<Kernel>& info) const {
    return NameOf(info.param);
  }
};

}  // namespace test_support
