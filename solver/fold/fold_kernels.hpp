#pragma once
// The vector inner loops behind FoldTableWith (solver/fold/fold_kernel.hpp, the public
// side), x86-64 only. Each is compiled for its instruction sets in a file of its own
// and may be entered only when KernelSupported says that the CPU has them.

#include <cstddef>
#include <cstdint>

#include "solver/fold/barrett.hpp"

namespace solver::fold_kernels {

// Each folds x into a row: a[j] = (a[j-1] * x + a[j]) rem m for j = top, top-1, ...,
// down to the highest index r that it leaves undone, and returns r; the caller
// finishes a[r], ..., a[1] and a[0]. Requires 2^15 <= b.magnitude <= 2^62,
// b = MakeBarrett(|m|) and |a[j]| < |m| for j < top. Reads each old a[j-1] before
// rewriting it, so it works in place. O(top).
//
// AVX2 and FMA; r <= min(top, 3).
std::size_t FoldRowAvx2(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);
// AVX-512F and AVX-512DQ; r <= min(top, 7).
std::size_t FoldRowAvx512(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);

}  // namespace solver::fold_kernels
