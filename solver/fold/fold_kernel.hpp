#pragma once
// Fast forms of FoldTableReference (solver/fold/fold.hpp): the same table, bit for bit,
// with the hardware division of each step replaced by a precomputed reciprocal of
// |m| (solver/fold/barrett.hpp). The first fold sees x_1 as read and takes the plain
// step; after it every entry is below |m| in magnitude, which the kernels rely on.

#include <cstdint>
#include <span>
#include <vector>

#include "solver/cpu/features.hpp"

namespace solver {

// The fold kernels, each named so that tests and benchmarks can run every one the CPU
// supports, whatever FoldTable would pick.
enum class FoldKernel {
  kPortable,  // plain C++: BarrettRem (solver/fold/barrett.hpp) at every step
  kAvx2,      // x86-64 with AVX2 and FMA: four lanes per block for 2^15 <= |m| <= 2^62
              // (solver/fold/fold_kernel_fma.cpp), the portable steps for other moduli
  kAvx512,    // x86-64 with AVX-512F and AVX-512DQ: eight lanes per block for
              // 2^15 <= |m| <= 2^62 (solver/fold/fold_kernel_avx512.cpp), else portable
};

// The kernel's name for messages and test listings: "portable", "avx2" or "avx512". O(1).
const char* KernelName(FoldKernel kernel);

// The instruction sets that the kernel's code is compiled for (0 for kPortable). O(1).
cpu::Features KernelNeeds(FoldKernel kernel);

// True when the running CPU can run kernel: kPortable always, a vector kernel in an
// x86-64 build on a CPU with all of KernelNeeds(kernel) (solver/cpu/features.hpp). O(1).
bool KernelSupported(FoldKernel kernel);

// The fastest supported kernel: AVX-512, else AVX2, else portable; found once. O(1).
FoldKernel FastestFoldKernel();

// Same contract as FoldTableReference: values.size() >= 1, m != 0 when
// values.size() >= 2; returns values.size() entries, equal to FoldTableReference's.
// Requires KernelSupported(kernel). O(n^2) time, O(n) memory.
std::vector<std::int64_t> FoldTableWith(FoldKernel kernel, std::span<const std::int64_t> values, std::int64_t m);

// FoldTableWith(FastestFoldKernel(), values, m).
std::vector<std::int64_t> FoldTable(std::span<const std::int64_t> values, std::int64_t m);

}  // namespace solver
