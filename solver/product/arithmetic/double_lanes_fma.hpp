#pragma once
// Residues modulo p < 2^50 held in double-precision lanes, four to a vector, multiplied
// with FMA: for the moduli of (2^31, 2^50), too wide for the 32-bit lanes of the
// transforms' Montgomery products and narrow enough that a residue, and the high and
// low halves of a product of two, are exact doubles. Included only by the fma level's
// files (compiled with -mavx2 -mfma, cmake/isa.cmake), each of which keeps its own copy
// (internal linkage); it relies on the default rounding, to nearest, which nothing in
// the programs changes.

#include <immintrin.h>

#include <cstdint>

namespace solver::fma {
namespace {

// p in each lane, and fl(1 / p), for 2 <= p < 2^50.
struct Lanes {
  __m256d p, inverse;
};

inline Lanes LanesOf(std::uint64_t p) {
  return {_mm256_set1_pd(static_cast<double>(p)), _mm256_set1_pd(1.0 / static_cast<double>(p))};
}

// An integer r of (-p, p), a signed residue, as the residue in [0, p): one addition of p
// where r is negative.
inline __m256d Normalize(__m256d r, const Lanes& l) {
  return _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ), l.p));
}

// An integer a b - q p, congruent to a b modulo p and in (-0.8751 p, 0.8751 p), for
// integers a, b >= 0 with a b <= p 2^50 (e.g. a, b < p < 2^50): for sums of a few
// products reduced once (Reduce), or brought to [0, p) by Normalize.
//
// With u = 2^-53: h = fl(a b) and l = a b - h, exact by FMA, |l| <= u a b <= p / 8;
// both are integers (a b is, and h is too: below 2^53 it is a b, above it a multiple of
// 2). x = fl(h fl(1 / p)) is within h / p ((1 + u)^2 - 1) < 2^50 (1 + u) 2.0001 u
// < 0.2501 of h / p, so q = rint(x) is within 0.7501 and h - q p, an integer below 2^50
// in magnitude, is exact in one FMA. Then a b - q p = (h - q p) + l lies in
// (-0.8751 p, 0.8751 p), an exact sum. Five instructions a vector.
inline __m256d MulModCentred(__m256d a, __m256d b, const Lanes& l) {
  const __m256d h = _mm256_mul_pd(a, b);
  const __m256d low = _mm256_fmsub_pd(a, b, h);
  const __m256d q = _mm256_round_pd(_mm256_mul_pd(h, l.inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_add_pd(_mm256_fnmadd_pd(q, l.p, h), low);
}

// x mod p in [0, p) for integers x with |x| < 2^53 and |x| <= 2^32 p.
//
// x is an exact double; y = fl(x fl(1 / p)) is within |x| / p ((1 + u)^2 - 1)
// <= 2^32 2.0001 u < 2^-19 of x / p, so q = rint(y) is within 0.5 + 2^-19 of it and
// x - q p, an integer of magnitude below p < 2^50, is exact in one FMA; Normalize leaves
// [0, p). Six instructions a vector.
inline __m256d Reduce(__m256d x, const Lanes& l) {
  const __m256d q = _mm256_round_pd(_mm256_mul_pd(x, l.inverse), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return Normalize(_mm256_fnmadd_pd(q, l.p, x), l);
}

// Words w < 2^52 as doubles and back, exactly: 2^52 + w is the double whose bits are
// those of 2^52 with w in the low 52 (the mantissa), so the conversion is an OR or a
// subtraction of the bits and one subtraction or addition of 2^52 in doubles.
constexpr std::uint64_t kTwoTo52Bits = 0x4330000000000000;  // the bits of 2^52

inline __m256d FromWords(__m256i w) {
  const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(kTwoTo52Bits));
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(w, bits)), _mm256_castsi256_pd(bits));
}

// The words of integers 0 <= x < 2^52.
inline __m256i ToWords(__m256d x) {
  const __m256i bits = _mm256_set1_epi64x(static_cast<long long>(kTwoTo52Bits));
  return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(x, _mm256_castsi256_pd(bits))), bits);
}

// Four 32-bit words below 2^31 as doubles, exactly.
inline __m256d FromNarrowWords(const std::uint32_t* w) {
  return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
}

}  // namespace
}  // namespace solver::fma
