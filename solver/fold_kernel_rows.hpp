#pragma once
// The vector inner loops behind FoldTableWith (solver/fold_kernel.hpp), x86-64 only.
// Each is compiled for its instruction set in a file of its own and may be entered only
// when KernelSupported says that the CPU has it.

#include <cstddef>
#include <cstdint>

#include "solver/barrett.hpp"

namespace solver::fold_rows {

// Folds x into a row: a[j] = (a[j-1] * x + a[j]) rem m for j = top, top-1, ..., down
// to the highest index r that it leaves undone, and returns r <= min(top, 3); the
// caller finishes a[r], ..., a[1] and a[0]. Requires 2^15 <= b.magnitude <= 2^62,
// b = MakeBarrett(|m|), |a[j]| < |m| for j < top, and a CPU with AVX2 and FMA. Reads each old a[j-1] before rewriting it, so it works in place.
std::size_t FoldRowAvx2(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);

}  // namespace solver::fold_rows
