// The AVX2 inner loop. This file is compiled with AVX2 enabled and is entered only
// when Avx2Supported(); it calls nothing but intrinsics and its own internal
// functions, so no inline function shared with other files gets an AVX2 copy here.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "solver/fold_kernel.hpp"

namespace solver {
namespace {

constexpr std::int64_t kBitsOf2p52 = 0x4330000000000000;          // the double 2^52
constexpr std::int64_t kBitsOf3Times2p51 = 0x4338000000000000;    // the double 1.5 * 2^52

// How wide M = |m| is; the narrower, the fewer partial products.
enum class Width {
  kNarrow,  // M <= 2^31: entries fit in signed 32 bits
  kMiddle,  // 2^31 < M < 2^32
  kWide,    // M >= 2^32: quotients stay below 2^32
};

// a * b mod 2^64 per lane; b_high holds b >> 32. AVX2 multiplies only 32 x 32 -> 64
// bits, and the high-by-high part falls out of the low 64 bits.
__m256i MulLow(__m256i a, __m256i b, __m256i b_high) {
  const __m256i low = _mm256_mul_epu32(a, b);
  const __m256i cross =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), _mm256_mul_epu32(a, b_high));
  return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// a * b mod 2^64 per lane for a in signed 32-bit range; b_high_fixed holds
// (b >> 32) + bit 31 of b. The signed product of a with the low half read as signed
// is off by a * 2^32 exactly when bit 31 of b is set, which b_high_fixed adds back.
__m256i MulLowSmall(__m256i a, __m256i b, __m256i b_high_fixed) {
  return _mm256_add_epi64(_mm256_mul_epi32(a, b), _mm256_slli_epi64(_mm256_mul_epu32(a, b_high_fixed), 32));
}

// t rem m per lane for any t, with M = |m| in [2^15, 2^62].
//
// T = |t| <= 2^63, so T >> 12 < 2^52 + 1 drops into the mantissa of 2^52 exactly;
// g = (T >> 12) * (2^12 * inverse) then lies below T/M by less than
// (2^12 + 9.1 * 2^10) / M < 0.41, and adding 1.5 * 2^52 rounds it to an integer
// q with q <= g + 0.5 + 2^-5 and q >= g - 0.5 - 2^-5 (the product's own rounding):
// q is floor(T/M) or floor(T/M) + 1, never negative, so T - q*M lies in [-M, M).
// For M >= 2^32, q <= 2^31 + 1, else M < 2^32: either way one of the three partial
// products of q*M is 0.
template <Width width>
__m256i Reduce(__m256i t, __m256i magnitude, __m256i magnitude_high, __m256d scaled_inverse) {
  const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), t);          // all ones when t < 0
  const __m256i magnitude_t = _mm256_sub_epi64(_mm256_xor_si256(t, sign), sign);  // <= 2^63
  const __m256d top_bits = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(magnitude_t, 12), _mm256_set1_epi64x(kBitsOf2p52))),
      _mm256_castsi256_pd(_mm256_set1_epi64x(kBitsOf2p52)));  // exactly T >> 12
  const __m256d rounded = _mm256_add_pd(_mm256_mul_pd(top_bits, scaled_inverse),
                                        _mm256_castsi256_pd(_mm256_set1_epi64x(kBitsOf3Times2p51)));
  const __m256i quotient = _mm256_sub_epi64(_mm256_castpd_si256(rounded), _mm256_set1_epi64x(kBitsOf3Times2p51));
  __m256i product;  // q * M mod 2^64; the wrap-around cancels in the subtraction below
  if constexpr (width == Width::kWide) {
    product = _mm256_add_epi64(_mm256_mul_epu32(quotient, magnitude),
                               _mm256_slli_epi64(_mm256_mul_epu32(quotient, magnitude_high), 32));
  } else {
    product = _mm256_add_epi64(_mm256_mul_epu32(quotient, magnitude),
                               _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(quotient, 32), magnitude), 32));
  }
  const __m256i r = _mm256_sub_epi64(magnitude_t, product);  // in [-M, M)
  const __m256i reduced = _mm256_castpd_si256(_mm256_blendv_pd(
      _mm256_castsi256_pd(r), _mm256_castsi256_pd(_mm256_add_epi64(r, magnitude)), _mm256_castsi256_pd(r)));
  return _mm256_sub_epi64(_mm256_xor_si256(reduced, sign), sign);
}

template <Width width>
std::size_t FoldRow(std::int64_t* a, std::size_t top, std::int64_t x, std::uint64_t magnitude, double inverse) {
  const __m256i x_lanes = _mm256_set1_epi64x(x);
  const __m256i x_high = _mm256_srli_epi64(x_lanes, 32);
  const __m256i x_high_fixed = _mm256_add_epi64(x_high, _mm256_srli_epi64(_mm256_slli_epi64(x_lanes, 32), 63));
  const __m256i magnitude_lanes = _mm256_set1_epi64x(static_cast<std::int64_t>(magnitude));
  const __m256i magnitude_high = _mm256_srli_epi64(magnitude_lanes, 32);
  const __m256d scaled_inverse = _mm256_set1_pd(inverse * 4096.0);  // exact: a power of two
  std::size_t j = top;
  // Entries j-3 ... j from the old j-4 ... j. Blocks go downwards and each reads only
  // entries below the ones already written.
  for (; j >= 4; j -= 4) {
    const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j - 4));
    const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j - 3));
    const __m256i product = width == Width::kNarrow ? MulLowSmall(previous, x_lanes, x_high_fixed)
                                                    : MulLow(previous, x_lanes, x_high);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + j - 3),
                        Reduce<width>(_mm256_add_epi64(product, current), magnitude_lanes, magnitude_high,
                                      scaled_inverse));
  }
  return j;
}

}  // namespace

std::size_t FoldRowAvx2(std::int64_t* a, std::size_t top, std::int64_t x, std::uint64_t magnitude,
                        double inverse) {
  // Entries below the top are below M in magnitude (the first fold is done).
  if (magnitude <= std::uint64_t{1} << 31) return FoldRow<Width::kNarrow>(a, top, x, magnitude, inverse);
  if (magnitude >> 32 == 0) return FoldRow<Width::kMiddle>(a, top, x, magnitude, inverse);
  return FoldRow<Width::kWide>(a, top, x, magnitude, inverse);
}

}  // namespace solver
