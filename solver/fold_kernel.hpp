#pragma once
// Fast forms of FoldTableReference (solver/fold.hpp): the same table, bit for bit,
// with the hardware division replaced by a precomputed reciprocal of |m|.
//
// Each step reduces a wrapped 64-bit value t; with M = |m| and T = |t| <= 2^63 the
// result is T - q*M for a quotient q close to T/M, corrected by at most one M, with
// the sign of t put back without branches.
// - Portable, 2 <= M <= 2^62: q = floor(T * floor((2^64 - 1)/M) / 2^64) from one
//   64 x 64 -> 128-bit product is floor(T/M) or one less, so T - q*M lies in [0, 2M)
//   and one conditional subtraction of M finishes.
// - Portable, M > 2^62: T < 2M, so the conditional subtraction alone.
// - AVX2, 2^15 <= M <= 2^62 (solver/fold_kernel_avx2.cpp): a double estimate of t/M
//   from t's top bits times a reciprocal a few ulps below 1/M (ReciprocalBelow),
//   rounded to the nearest integer by one fused multiply-add; its error bound needs
//   M >= 2^15. Beside each vector block one entry takes the portable Barrett step.
// After the first fold every entry is below M in magnitude; the first fold sees x_1
// as read and always takes the plain step.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace solver {

// Same contract as FoldTableReference: values.size() >= 1, m != 0 when
// values.size() >= 2; returns values.size() entries, equal to FoldTableReference's.
// O(n^2) time, O(n) memory.
//
// FoldTablePortable uses plain C++ only. FoldTableAvx2 runs the inner loop four
// entries at a time with AVX2 and FMA when 2^15 <= |m| <= 2^62 (other moduli take
// the portable steps); call it only when Avx2Supported(). FoldTable picks the AVX2
// kernel when the running CPU has both, else the portable one.
std::vector<std::int64_t> FoldTablePortable(std::span<const std::int64_t> values, std::int64_t m);
std::vector<std::int64_t> FoldTableAvx2(std::span<const std::int64_t> values, std::int64_t m);
std::vector<std::int64_t> FoldTable(std::span<const std::int64_t> values, std::int64_t m);

// True when the running CPU has AVX2 and FMA (checked once).
bool Avx2Supported();

// The AVX2 inner loop (solver/fold_kernel_avx2.cpp), for FoldTableAvx2: folds x into
// a[j] = (a[j-1] * x + a[j]) rem m for j = top, top-1, ... in rounds of five entries
// (four in vector lanes, one in scalar registers) and then blocks of four while they
// stay above index 0, and returns the highest index not yet done (result <= 3, or
// top itself when top < 4). Requires |a[j]| < magnitude for
// j < top, 2^15 <= magnitude <= 2^62, inverse = ReciprocalBelow(magnitude), and a
// CPU with AVX2 and FMA. Reads old a[j-1] before a[j-1] is rewritten, so it works in place.
std::size_t FoldRowAvx2(std::int64_t* a, std::size_t top, std::int64_t x, std::uint64_t magnitude,
                        double inverse);

// A double a few ulps below 1/magnitude: 1 - 9.1 * 2^-53 <= result * magnitude <=
// 1 - 2.9 * 2^-53. magnitude >= 1.
double ReciprocalBelow(std::uint64_t magnitude);

}  // namespace solver
