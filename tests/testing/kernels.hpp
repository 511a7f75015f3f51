#pragma once
// The transform kernels a test can run on this CPU, for tests that compare every one.

#include <vector>

#include "solver/product/ntt.hpp"

namespace test_support {

// Every NttKernel the running CPU supports, the portable one first. O(1).
inline std::vector<solver::NttKernel> SupportedNttKernels() {
  std::vector<solver::NttKernel> kernels;
  for (const solver::NttKernel k : {solver::NttKernel::kPortable, solver::NttKernel::kAvx2, solver::NttKernel::kAvx512})
    if (solver::KernelSupported(k)) kernels.push_back(k);
  return kernels;
}

}  // namespace test_support
