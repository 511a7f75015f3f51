// The AVX2 inner loop. This file is compiled with AVX2 enabled and is entered only
// when Avx2Supported(); it calls nothing but intrinsics and its own internal
// functions, so no inline function shared with other files gets an AVX2 copy here.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "solver/fold_kernel.hpp"

namespace solver {
namespace {

constexpr std::int64_t kBitsOf2p52 = 0x4330000000000000;  // the double 2^52
constexpr std::int64_t kBitsOf2p84 = 0x4530000000000000;  // the double 2^84

// a * b mod 2^64 per lane; b_high holds b >> 32. AVX2 multiplies only 32 x 32 -> 64
// bits, and the high-by-high part falls out of the low 64 bits.
__m256i MulLow(__m256i a, __m256i b, __m256i b_high) {
  const __m256i low = _mm256_mul_epu32(a, b);
  const __m256i cross =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), _mm256_mul_epu32(a, b_high));
  return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// Unsigned u -> nearest double per lane (AVX2 has no 64-bit conversion): the high
// and low 32-bit halves are placed exactly into the mantissas of 2^84 and 2^52,
// and a single addition rounds their sum.
__m256d ToDouble(__m256i u) {
  const __m256i high = _mm256_or_si256(_mm256_srli_epi64(u, 32), _mm256_set1_epi64x(kBitsOf2p84));
  const __m256i low = _mm256_blend_epi32(u, _mm256_set1_epi64x(kBitsOf2p52), 0b10101010);
  const __m256d high_exact = _mm256_sub_pd(_mm256_castsi256_pd(high), _mm256_set1_pd(0x1.00000001p84));  // 2^84 + 2^52
  return _mm256_add_pd(high_exact, _mm256_castsi256_pd(low));
}

// t rem m per lane for any t, as Reduce<kOneRound> in fold_kernel.cpp does it:
// 2^14 <= M <= 2^62, so the quotient estimate is below 2^49 and converts through
// the mantissa of 2^52.
__m256i Reduce(__m256i t, __m256i magnitude, __m256i magnitude_high, __m256d inverse) {
  const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), t);      // all ones when t < 0
  const __m256i magnitude_t = _mm256_sub_epi64(_mm256_xor_si256(t, sign), sign);  // <= 2^63
  const __m256d estimate = _mm256_mul_pd(ToDouble(magnitude_t), inverse);
  const __m256d quotient_exact = _mm256_round_pd(estimate, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256i quotient = _mm256_xor_si256(
      _mm256_castpd_si256(_mm256_add_pd(quotient_exact, _mm256_castsi256_pd(_mm256_set1_epi64x(kBitsOf2p52)))),
      _mm256_set1_epi64x(kBitsOf2p52));
  // In [0, 2M): the product's wrap-around cancels in the subtraction.
  const __m256i r = _mm256_sub_epi64(magnitude_t, MulLow(quotient, magnitude, magnitude_high));
  // r - M is negative (sign bit set) exactly when r < M, since |r - M| < 2^62.
  const __m256i r_minus_m = _mm256_sub_epi64(r, magnitude);
  const __m256i reduced = _mm256_castpd_si256(
      _mm256_blendv_pd(_mm256_castsi256_pd(r_minus_m), _mm256_castsi256_pd(r), _mm256_castsi256_pd(r_minus_m)));
  return _mm256_sub_epi64(_mm256_xor_si256(reduced, sign), sign);
}

}  // namespace

std::size_t FoldRowAvx2(std::int64_t* a, std::size_t top, std::int64_t x, std::uint64_t magnitude,
                        double inverse) {
  const __m256i x_lanes = _mm256_set1_epi64x(x);
  const __m256i x_high = _mm256_srli_epi64(x_lanes, 32);
  const __m256i magnitude_lanes = _mm256_set1_epi64x(static_cast<std::int64_t>(magnitude));
  const __m256i magnitude_high = _mm256_srli_epi64(magnitude_lanes, 32);
  const __m256d inverse_lanes = _mm256_set1_pd(inverse);
  std::size_t j = top;
  // Entries j-3 ... j from the old j-4 ... j. Blocks go downwards and each reads only
  // entries below the ones already written.
  for (; j >= 4; j -= 4) {
    const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j - 4));
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j - 3));
    const __m256i t = _mm256_add_epi64(MulLow(previous, x_lanes, x_high), current);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + j - 3),
                        Reduce(t, magnitude_lanes, magnitude_high, inverse_lanes));
  }
  return j;
}

}  // namespace solver
