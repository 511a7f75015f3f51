// The AVX2 inner loops that estimate quotients with fused multiply-adds. This file is
// compiled with AVX2 and FMA enabled and is entered only when
// cpu::LevelSupported(cpu::IsaLevel::kFma); it calls nothing but intrinsics, its own
// internal functions and the static ones of solver/fold/barrett.hpp and
// fold_lanes_avx2.hpp, so no function shared with other files gets an AVX2 copy here.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "solver/fold/barrett.hpp"
#include "solver/fold/fold_kernels.hpp"
#include "solver/fold/fold_lanes_avx2.hpp"

namespace solver::fold_kernels {
namespace {

using fold_lanes::MagnitudeOf;
using fold_lanes::MulLowAdd;
using fold_lanes::Settled;

constexpr std::int64_t kBitsOf3Times2p51 = 0x4338000000000000;  // the double 1.5 * 2^52
constexpr double k3Times2p51 = 6755399441055744.0;              // 1.5 * 2^52
constexpr std::int64_t kBitsOf2p52 = 0x4330000000000000;        // the double 2^52
constexpr double k2p52 = 4503599627370496.0;                    // 2^52

// How wide M = |m| is; the narrower, the fewer partial products.
enum class Width {
  kSmall,   // 2 <= M < 2^15: kNarrow's sum, then ReduceSmall
  kNarrow,  // 2^15 <= M <= 2^31: entries fit in signed 32 bits
  kMiddle,  // 2^31 < M < 2^32: M fits in 32 bits; entries and quotients not in signed 32 bits
  kFull,    // 2^32 <= M < 2^32 + 3: neither M nor the quotients fit in 32 bits
  kWide,    // M >= 2^32 + 3: quotients fit in signed 32 bits
};

// The lane constants of one row.
struct RowConstants {
  __m256i x;               // the value folded in
  __m256i x_high;          // x >> 32, or for kSmall and kNarrow (x >> 32) + bit 31 of x
  __m256i magnitude;       // M
  __m256i negative_m;      // -M
  __m256i m_high;          // M >> 32; for kWide (M >> 32) + bit 31 of M
  __m256d scaled_inverse;  // 2^12 * inverse_below
  __m256d inverse_below;   // Barrett::inverse_below, for kSmall
  __m256i high_factor;     // 2^32 - F for F = (2^32 - 1) mod M + 1, for kSmall
};

// a * b + addend mod 2^64 per lane for a in signed 32-bit range; b_high_fixed holds
// (b >> 32) + bit 31 of b. The signed product of a with the low half read as signed
// is off by a * 2^32 exactly when bit 31 of b is set, which b_high_fixed adds back
// (only the low 32 bits of a * b_high_fixed reach the result, so the unsigned
// multiply does).
[[gnu::always_inline]] inline __m256i MulLowSmallAdd(__m256i a, __m256i b, __m256i b_high_fixed, __m256i addend) {
  return _mm256_add_epi64(Settled(_mm256_add_epi64(_mm256_mul_epi32(a, b), addend)),
                          _mm256_slli_epi64(_mm256_mul_epu32(a, b_high_fixed), 32));
}

// t rem m per lane for any t, with M = |m| in [2^15, 2^62], computed on t's sign
// directly instead of on |t|.
//
// Quotient: (t >> 12, logical) XOR the bits of 1.5 * 2^52 is the double
// 1.5 * 2^52 + floor(t / 2^12) for every t (the XOR sets the exponent and flips bit
// 51, which adds 2^51 to t >> 12 for t >= 0 and removes the 2^52 of the wrap for
// t < 0), so one exact subtraction gives d = floor(t / 2^12), |d| <= 2^51. With
// T = |t| <= 2^63, |d| differs from T / 2^12 by less than 1, and
// |d| * 2^12 * inverse_below lies in (T/M - 0.41, T/M + 0.13) for M >= 2^15 (the 2^12
// of |d| - T/2^12, scaled by inverse_below < 1/M, is below 2^-3, and T/M times the
// 9.1 * 2^-53 of inverse_below's deficit, solver/fold/barrett.hpp, is below 0.29). The
// fused multiply-add rounds d * scaled_inverse + 1.5 * 2^52 once, to the nearest
// integer (|d * scaled_inverse| <= 2^48 keeps the sum in [2^52, 2^53), where the
// spacing is 1), so the integer q
// read back from its bits has |q| in (T/M - 0.91, T/M + 0.63): |q| is floor(T/M) or
// floor(T/M) + 1, with the sign of t (q = 0 allowed).
//
// Remainder: r = t - q*M then equals s * (T - |q|*M) for s = sign of t, so
// T - |q|*M lies in [-M, M): for t >= 0, r in [-M, M) and r + M is the answer when
// r < 0; for t < 0, r in (-M, M] and r - M is the answer when r > 0, that is when
// r - 1 >= 0. The three candidates r (+-M or not) and the test value r + (t < 0 ?
// -1 : 0) are each one subtraction of q*M from a value made from t alone, so after
// q*M only a subtraction and a blend remain. All of them wrap mod 2^64 on the way
// (t - M, q*M itself) but their true values are below 2M in magnitude, so the wrapped
// results are exact.
template <Width width>
[[gnu::always_inline]] inline __m256i Reduce(__m256i t, const RowConstants& k) {
  const __m256i t_is_negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), t);  // all ones when t < 0
  const __m256d d = _mm256_sub_pd(
      _mm256_castsi256_pd(_mm256_xor_si256(_mm256_srli_epi64(t, 12), _mm256_set1_epi64x(kBitsOf3Times2p51))),
      _mm256_set1_pd(k3Times2p51));  // exactly floor(t / 2^12)
  const __m256d rounded = _mm256_fmadd_pd(d, k.scaled_inverse, _mm256_set1_pd(k3Times2p51));
  const __m256i q = _mm256_sub_epi64(_mm256_castpd_si256(rounded), _mm256_set1_epi64x(kBitsOf3Times2p51));
  // q * M mod 2^64 from 32-bit halves.
  __m256i product;
  if constexpr (width == Width::kWide) {
    // |q| <= floor(2^63 / M) + 1 <= 2^31 - 1 fits in signed 32 bits, as
    // (2^31 - 1) * (2^32 + 3) > 2^63; m_high carries bit 31 of M as in MulLowSmallAdd.
    product = _mm256_add_epi64(_mm256_mul_epi32(q, k.magnitude), _mm256_slli_epi64(_mm256_mul_epu32(q, k.m_high), 32));
  } else if constexpr (width == Width::kFull) {
    product = MulLowAdd(q, k.magnitude, k.m_high, _mm256_setzero_si256());
  } else {
    // M < 2^32: the high half of M contributes nothing.
    product = _mm256_add_epi64(_mm256_mul_epu32(q, k.magnitude),
                               _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(q, 32), k.magnitude), 32));
  }
  // t >= 0: t - qM, or t - qM + M when t - qM < 0.
  // t < 0: t - qM - M when t - qM - 1 >= 0, else t - qM.
  const __m256i t_low = Settled(_mm256_add_epi64(t, _mm256_and_si256(t_is_negative, k.negative_m)));  // t < 0: t - M
  const __m256i low = _mm256_sub_epi64(t_low, product);
  const __m256i high = _mm256_sub_epi64(Settled(_mm256_add_epi64(t_low, k.magnitude)), product);
  const __m256i test = _mm256_sub_epi64(Settled(_mm256_add_epi64(t, t_is_negative)), product);
  return _mm256_castpd_si256(
      _mm256_blendv_pd(_mm256_castsi256_pd(low), _mm256_castsi256_pd(high), _mm256_castsi256_pd(test)));
}

// t rem m per lane for any t, with 2 <= M < 2^15, on magnitudes (u = 2^-53).
// 1. s is all ones where t < 0, T = |t| <= 2^63 (MagnitudeOf), T = h * 2^32 + l with
//    h = T >> 32 <= 2^31 and l < 2^32.
// 2. T' = T - h * high_factor = l + h * F < 2^47, as in the AVX-512 form
//    (fold_kernel_avx512.cpp, ReduceSmall's step 2), is T mod M plus a multiple of M.
// 3. T' OR the bits of 2^52 is the double 2^52 + T' (T' < 2^52), so one exact
//    subtraction gives D = T'.
// 4. D * inverse_below lies in [T'/M - 9.1u * T'/M, T'/M] (solver/fold/barrett.hpp), and
//    9.1u * T'/M < 9.1 * 2^-53 * 2^46 < 0.08. The fused multiply-add rounds
//    D * inverse_below + 2^52 once, to the nearest integer (the sum lies in [2^52, 2^53),
//    where the spacing is 1): 2^52 + q with q floor(T'/M) or floor(T'/M) + 1, so
//    r = T' - q*M lies in [-M, M).
// 5. |r| < 2^15 is exact in 32 bits, so r is the difference of the low halves of T' and
//    of q*M (one 32-bit multiply of q mod 2^32, the pattern's low half, by M), and
//    r + M where r < 0 (bit 31, which the float blend tests) is T' mod M = T mod M.
// 6. With the high halves cleared, (r ^ s) - s gives the sign of t, as TruncRem.
[[gnu::always_inline]] inline __m256i ReduceSmall(__m256i t, const RowConstants& k) {
  const __m256i t_is_negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), t);  // all ones when t < 0
  const __m256i magnitude_t = MagnitudeOf(t, t_is_negative);
  const __m256i folded =
      _mm256_sub_epi64(magnitude_t, _mm256_mul_epu32(_mm256_srli_epi64(magnitude_t, 32), k.high_factor));
  const __m256d d = _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(folded, _mm256_set1_epi64x(kBitsOf2p52))),
                                  _mm256_set1_pd(k2p52));
  const __m256i q_bits = _mm256_castpd_si256(_mm256_fmadd_pd(d, k.inverse_below, _mm256_set1_pd(k2p52)));
  const __m256i r = _mm256_sub_epi32(folded, _mm256_mul_epu32(q_bits, k.magnitude));
  const __m256i fixed = _mm256_castps_si256(_mm256_blendv_ps(
      _mm256_castsi256_ps(r), _mm256_castsi256_ps(_mm256_add_epi32(r, k.magnitude)), _mm256_castsi256_ps(r)));
  return MagnitudeOf(_mm256_blend_epi32(fixed, _mm256_setzero_si256(), 0b10101010), t_is_negative);
}

// New entries a[j-3 ... j] from the old a[j-4 ... j]. Everything here is forced inline
// so that the lane constants stay in registers.
template <Width width>
[[gnu::always_inline]] inline __m256i FoldBlock(const std::int64_t* a, std::size_t j, const RowConstants& k) {
  const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j - 4));
  const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j - 3));
  // Entries of the narrow bands fit in signed 32 bits.
  constexpr bool small_entries = width == Width::kSmall || width == Width::kNarrow;
  const __m256i t =
      small_entries ? MulLowSmallAdd(previous, k.x, k.x_high, current) : MulLowAdd(previous, k.x, k.x_high, current);
  if constexpr (width == Width::kSmall) {
    return ReduceSmall(t, k);
  } else {
    return Reduce<width>(t, k);
  }
}

// The new a[j] from the old a[j-1] and a[j] in general-purpose registers, which the
// vector blocks leave idle.
[[gnu::always_inline]] inline std::int64_t FoldEntry(const std::int64_t* a, std::size_t j, std::int64_t x,
                                                     const Barrett& b) {
  return BarrettRem(WrapAdd(WrapMul(a[j - 1], x), a[j]), b);
}

void Store(std::int64_t* a, std::size_t j, __m256i block) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + j - 3), block);
}

template <Width width>
std::size_t FoldRow(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b) {
  RowConstants k;
  k.x = _mm256_set1_epi64x(x);
  k.x_high = _mm256_srli_epi64(k.x, 32);
  if constexpr (width == Width::kSmall || width == Width::kNarrow) {
    k.x_high = _mm256_add_epi64(k.x_high, _mm256_srli_epi64(_mm256_slli_epi64(k.x, 32), 63));
  }
  k.magnitude = _mm256_set1_epi64x(static_cast<std::int64_t>(b.magnitude));
  k.negative_m = _mm256_sub_epi64(_mm256_setzero_si256(), k.magnitude);
  k.m_high = _mm256_srli_epi64(k.magnitude, 32);
  if constexpr (width == Width::kWide) {
    k.m_high = _mm256_add_epi64(k.m_high, _mm256_srli_epi64(_mm256_slli_epi64(k.magnitude, 32), 63));
  }
  k.scaled_inverse = _mm256_set1_pd(b.inverse_below * 4096.0);  // exact: a power of two
  k.inverse_below = _mm256_set1_pd(b.inverse_below);
  if constexpr (width == Width::kSmall) {
    const auto f = static_cast<std::int64_t>(0xFFFFFFFF % b.magnitude + 1);
    k.high_factor = _mm256_set1_epi64x((std::int64_t{1} << 32) - f);
  }
  std::size_t j = top;
  // Rounds go downwards and each reads only entries below the ones already written.
  // A round is a vector block of four entries and one entry in general-purpose
  // registers beside it (the vector units are the busy ones); the block is loaded
  // before the single entry, which it reads, is stored.
  for (; j >= 5; j -= 5) {
    const __m256i upper = FoldBlock<width>(a, j, k);
    const std::int64_t single = FoldEntry(a, j - 4, x, b);
    Store(a, j, upper);
    a[j - 4] = single;
  }
  if (j >= 4) {
    Store(a, j, FoldBlock<width>(a, j, k));
    j -= 4;
  }
  return j;
}

}  // namespace

std::size_t FoldRowSmallFma(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b) {
  return FoldRow<Width::kSmall>(a, top, x, b);
}

std::size_t FoldRowFma(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b) {
  if (b.magnitude <= std::uint64_t{1} << 31) return FoldRow<Width::kNarrow>(a, top, x, b);
  if (b.magnitude < std::uint64_t{1} << 32) return FoldRow<Width::kMiddle>(a, top, x, b);
  if (b.magnitude < (std::uint64_t{1} << 32) + 3) return FoldRow<Width::kFull>(a, top, x, b);
  return FoldRow<Width::kWide>(a, top, x, b);
}

}  // namespace solver::fold_kernels
