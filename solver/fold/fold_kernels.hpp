#pragma once
// The vector inner loops behind FoldTableWith (solver/fold/fold_kernel.hpp, the public
// side), x86-64 only. Each is compiled for its level in a file named for it and may be
// entered only when LevelSupported says that the CPU has the level; fold_kernel.cpp's
// table says which serves which modulus band.

#include <cstddef>
#include <cstdint>

#include "solver/fold/barrett.hpp"

namespace solver::fold_kernels {

// Each folds x into a row: a[j] = (a[j-1] * x + a[j]) rem m for j = top, top-1, ...,
// down to the highest index r that it leaves undone, and returns r; the caller
// finishes a[r], ..., a[1] and a[0]. Requires b = MakeBarrett(|m|), |a[j]| < |m| for
// j < top and b.magnitude in the kernel's band below. Reads each old a[j-1] before
// rewriting it, so it works in place. O(top).

// AVX2 (solver/fold/fold_kernel_avx2.cpp); 2^62 < b.magnitude <= 2^63; r <= min(top, 3).
std::size_t FoldRowLargeAvx2(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);

// AVX2 and FMA (solver/fold/fold_kernel_fma.cpp); r <= min(top, 3).
// 2 <= b.magnitude < 2^15:
std::size_t FoldRowSmallFma(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);
// 2^15 <= b.magnitude <= 2^62:
std::size_t FoldRowFma(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);

// AVX-512F and AVX-512DQ (solver/fold/fold_kernel_avx512.cpp); r <= min(top, 7).
// 2 <= b.magnitude < 2^15:
std::size_t FoldRowSmallAvx512(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);
// 2^15 <= b.magnitude <= 2^62:
std::size_t FoldRowAvx512(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);
// 2^62 < b.magnitude <= 2^63:
std::size_t FoldRowLargeAvx512(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b);

// A short fold whole (solver/fold/fold_kernel_avx512.cpp): the n values at a, 2 <= n <= 8
// (one register), folded from the first, their table written over them; returns its
// largest entry. Requires b = MakeBarrett(|m|), 2 <= b.magnitude. O(n).
std::int64_t FoldShortAvx512(std::int64_t* a, std::size_t n, const Barrett& b);

}  // namespace solver::fold_kernels
