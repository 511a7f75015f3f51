#pragma once
// The fold and transform kernels as test parameters: every kernel, or the vector ones,
// each test named and printed by the kernel's name and skipped, saying why, on a CPU
// or build that cannot run its kernel.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "solver/cpu/features.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/product/ntt.hpp"

namespace solver {
// How failures print a kernel parameter (found by argument-dependent lookup).
inline void PrintTo(FoldKernel kernel, std::ostream* out) { *out << KernelName(kernel); }
inline void PrintTo(NttKernel kernel, std::ostream* out) { *out << KernelName(kernel); }
}  // namespace solver

namespace test_support {

inline constexpr solver::NttKernel kEveryNttKernel[] = {solver::NttKernel::kPortable, solver::NttKernel::kAvx2,
                                                        solver::NttKernel::kAvx512};
inline constexpr solver::NttKernel kVectorNttKernels[] = {solver::NttKernel::kAvx2, solver::NttKernel::kAvx512};

// Why a test of kernel (a FoldKernel or an NttKernel) cannot run here. Requires
// !KernelSupported(kernel).
template <typename Kernel>
std::string WhyUnsupported(Kernel kernel) {
#if defined(__x86_64__)
  const char* where = "this CPU lacks some of them";
#else
  const char* where = "they exist in x86-64 builds only";
#endif
  return std::string("the ") + solver::KernelName(kernel) + " kernel needs " +
         solver::cpu::FeatureNames(solver::KernelNeeds(kernel)) + "; " + where;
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
