#pragma once
// Fast forms of FoldTableReference (solver/fold.hpp): the same table, bit for bit,
// with the hardware division replaced by a precomputed reciprocal of |m|.
//
// Each step reduces a wrapped 64-bit value t. With M = |m| and T = |t| <= 2^63, a
// double estimate e of T/M that never exceeds it and is above T/M - 1 gives
// q = floor(e) in {floor(T/M) - 1, floor(T/M)}, so T - q*M lies in [0, 2M) and one
// conditional subtraction of M finishes; the sign of t is put back at the end.
// The estimate is |double(t)| * inverse, where inverse sits a few ulps below 1/M:
// both roundings together then keep e <= T/M, and T/M - e <= 11.1 * 2^10 / M, which
// is below 1 for M >= 2^14; from 2^15 on one round is used. Smaller M need a
// second round; M > 2^62 needs none
// (T < 2M). After the first fold every entry is below M in magnitude; the first
// fold sees x_1 as read and always takes the plain step.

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
