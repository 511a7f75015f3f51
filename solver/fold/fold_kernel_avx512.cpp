// The AVX-512 inner loops. This file is compiled with AVX-512F and AVX-512DQ enabled and
// is entered only when cpu::LevelSupported(cpu::IsaLevel::kAvx512); it calls nothing but
// intrinsics and its own internal functions, so no function shared with other files
// gets an AVX-512 copy here.
//
// GCC 12's avx512fintrin.h initialises its "undefined" vectors from themselves, which
// its -Wmaybe-uninitialized (and, in sanitizer builds, -Wuninitialized) reports
// wherever such an intrinsic is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "solver/fold/barrett.hpp"
#include "solver/fold/fold_kernels.hpp"

namespace solver::fold_kernels {
namespace {

// How wide M = |m| is; the narrower, the fewer and cheaper the multiplies.
enum class Width {
  kSmall,   // 2 <= M < 2^15: |t|'s high half folded down first (ReduceSmall)
  kNarrow,  // 2^15 <= M <= 2^31: entries fit in signed 32 bits, remainders below 2M in 32 bits
  kWide,    // 2^31 < M <= 2^62: quotients below 2^32
  kLarge,   // 2^62 < M <= 2^63: quotients 0 or 1 (ReduceLarge)
};

constexpr double k2p52 = 4503599627370496.0;  // 2^52

// The lane constants of one row.
struct RowConstants {
  __m512i x;              // the value folded in
  __m512i x_high_fixed;   // (x >> 32) + bit 31 of x, for kNarrow
  __m512i magnitude;      // M
  __m512i m_high;         // M >> 32, for kWide
  __m512d inverse_below;  // Barrett::inverse_below
  __m512i high_factor;    // 2^32 - F for F = (2^32 - 1) mod M + 1, for kSmall
};

// a * x + addend mod 2^64 per lane for a in signed 32-bit range. The signed product of
// a with x's low half read as signed is off by a * 2^32 exactly when bit 31 of x is
// set, which x_high_fixed adds back (only the low 32 bits of a * x_high_fixed reach the
// result, so the unsigned multiply does). Two 32 x 32 multiplies are cheaper here than
// one vpmullq.
[[gnu::always_inline]] inline __m512i MulLowSmallAdd(__m512i a, const RowConstants& k, __m512i addend) {
  return _mm512_add_epi64(_mm512_add_epi64(_mm512_mul_epi32(a, k.x), addend),
                          _mm512_slli_epi64(_mm512_mul_epu32(a, k.x_high_fixed), 32));
}

// t rem m per lane for any t, with 2^15 <= M <= 2^62 as width (kNarrow or kWide) says.
//
// With T = |t| <= 2^63 (vpabsq; INT64_MIN gives 2^63 read as unsigned), u = 2^-53 and
// inverse_below * M = 1 - e, 2.9u <= e <= 9.1u (solver/fold/barrett.hpp):
// 1. The conversion of T to a double D rounds to nearest: D = T * (1 + d), |d| <= u.
// 2. The fused multiply-add forms D * inverse_below + 2^52 exactly and rounds it once,
//    towards zero. D * inverse_below < 2^52 (step 3), so the sum lies in [2^52, 2^53),
//    where the doubles are the integers: the result is 2^52 + q for
//    q = floor(D * inverse_below), and the low 52 bits of its pattern are q.
// 3. D * inverse_below = (T/M) * (1 + d) * (1 - e) is below T/M (or 0 for T = 0), as
//    (1 + u)(1 - 2.9u) < 1, and above T/M - 10.1u * (T/M) >= T/M - 0.32, as
//    T/M <= 2^63 / 2^15 = 2^48. So q is floor(T/M) - 1 or floor(T/M).
// 4. Hence r = T - q*M lies in [0, 2M) and q*M <= T: nothing wraps.
//    kNarrow: 2M <= 2^32, so r is its value mod 2^32, which needs only q*M mod 2^32:
//    one vpmuludq of the pattern's low 32 bits (q mod 2^32) by M.
//    kWide: M > 2^31 makes q <= T/M < 2^32, the pattern's low 32 bits, and q*M is
//    q * (M mod 2^32) + 2^32 * q * (M >> 32) mod 2^64: two vpmuludq.
// 5. min(r, r - M) as unsigned values is r - M when r >= M, and r when r < M (then
//    r - M wraps to 2^64 + r - M > r): T mod M < M.
// 6. The lanes where t < 0 take its negation: the sign of t, as TruncRem.
template <Width width>
[[gnu::always_inline]] inline __m512i Reduce(__m512i t, const RowConstants& k) {
  const __mmask8 t_is_negative = _mm512_cmplt_epi64_mask(t, _mm512_setzero_si512());
  const __m512i magnitude_t = _mm512_abs_epi64(t);
  const __m512i q_bits = _mm512_castpd_si512(_mm512_fmadd_round_pd(
      _mm512_cvtepu64_pd(magnitude_t), k.inverse_below, _mm512_set1_pd(k2p52), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  __m512i r;
  if constexpr (width == Width::kNarrow) {
    r = _mm512_and_si512(_mm512_sub_epi64(magnitude_t, _mm512_mul_epu32(q_bits, k.magnitude)),
                         _mm512_set1_epi64(0xFFFFFFFF));
  } else {
    const __m512i product = _mm512_add_epi64(_mm512_mul_epu32(q_bits, k.magnitude),
                                             _mm512_slli_epi64(_mm512_mul_epu32(q_bits, k.m_high), 32));
    r = _mm512_sub_epi64(magnitude_t, product);
  }
  const __m512i reduced = _mm512_min_epu64(r, _mm512_sub_epi64(r, k.magnitude));
  return _mm512_mask_sub_epi64(reduced, t_is_negative, _mm512_setzero_si512(), reduced);
}

// t rem m per lane for any t, with 2 <= M < 2^15.
//
// 1. T = |t| <= 2^63 as in Reduce, T = h * 2^32 + l with h = T >> 32 <= 2^31, l < 2^32.
// 2. F = (2^32 - 1) mod M + 1 is 2^32 mod M plus 0 or M, 1 <= F <= M, so high_factor =
//    2^32 - F fits the 32-bit multiply, as does h. T' = T - h * high_factor = l + h * F
//    (h * high_factor <= h * 2^32 <= T: nothing wraps) is T mod M plus a multiple of M,
//    and T' <= 2^32 - 1 + 2^31 * (2^15 - 1) < 2^47.
// 3. Reduce's steps 1 to 3 for T' in place of T: its conversion is exact (T' < 2^53), and
//    D * inverse_below lies in [T'/M - 9.1u * T'/M, T'/M] with 9.1u * T'/M < 9.1 * 2^-53 * 2^46
//    < 1, so q is floor(T'/M) - 1 or floor(T'/M), and q*M <= T'.
// 4. r = T' - q*M lies in [0, 2M), 2M < 2^16: kNarrow's 32-bit form.
// 5. and 6. as Reduce: T' mod M = T mod M, with the sign of t.
[[gnu::always_inline]] inline __m512i ReduceSmall(__m512i t, const RowConstants& k) {
  const __mmask8 t_is_negative = _mm512_cmplt_epi64_mask(t, _mm512_setzero_si512());
  const __m512i magnitude_t = _mm512_abs_epi64(t);
  const __m512i folded =
      _mm512_sub_epi64(magnitude_t, _mm512_mul_epu32(_mm512_srli_epi64(magnitude_t, 32), k.high_factor));
  const __m512i q_bits = _mm512_castpd_si512(_mm512_fmadd_round_pd(
      _mm512_cvtepu64_pd(folded), k.inverse_below, _mm512_set1_pd(k2p52), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
  const __m512i r =
      _mm512_and_si512(_mm512_sub_epi64(folded, _mm512_mul_epu32(q_bits, k.magnitude)), _mm512_set1_epi64(0xFFFFFFFF));
  const __m512i reduced = _mm512_min_epu64(r, _mm512_sub_epi64(r, k.magnitude));
  return _mm512_mask_sub_epi64(reduced, t_is_negative, _mm512_setzero_si512(), reduced);
}

// t rem m per lane for any t, with 2^62 < M <= 2^63: T = |t| <= 2^63 < 2M, so T mod M is
// T - M when T >= M, else T, which min(T, T - M) as unsigned values picks (as Reduce's
// step 5); then the sign of t.
[[gnu::always_inline]] inline __m512i ReduceLarge(__m512i t, const RowConstants& k) {
  const __mmask8 t_is_negative = _mm512_cmplt_epi64_mask(t, _mm512_setzero_si512());
  const __m512i magnitude_t = _mm512_abs_epi64(t);
  const __m512i reduced = _mm512_min_epu64(magnitude_t, _mm512_sub_epi64(magnitude_t, k.magnitude));
  return _mm512_mask_sub_epi64(reduced, t_is_negative, _mm512_setzero_si512(), reduced);
}

// (previous * x + current) rem m per lane, |previous| < M (or 1 in FoldShort's lane 0).
template <Width width>
[[gnu::always_inline]] inline __m512i Step(__m512i previous, __m512i current, const RowConstants& k) {
  // kSmall's reduction has more steps than kNarrow's, and one vpmullq measured faster
  // there than MulLowSmallAdd (bench/README.md).
  const __m512i t = width == Width::kNarrow ? MulLowSmallAdd(previous, k, current)
                                            : _mm512_add_epi64(_mm512_mullo_epi64(previous, k.x), current);
  if constexpr (width == Width::kSmall) {
    return ReduceSmall(t, k);
  } else if constexpr (width == Width::kLarge) {
    return ReduceLarge(t, k);
  } else {
    return Reduce<width>(t, k);
  }
}

// New entries a[j-7 ... j] from the old a[j-8 ... j].
template <Width width>
[[gnu::always_inline]] inline __m512i FoldBlock(const std::int64_t* a, std::size_t j, const RowConstants& k) {
  return Step<width>(_mm512_loadu_si512(a + j - 8), _mm512_loadu_si512(a + j - 7), k);
}

void Store(std::int64_t* a, std::size_t j, __m512i block) { _mm512_storeu_si512(a + j - 7, block); }

// The row constants of b, with x set by SetX.
template <Width width>
[[gnu::always_inline]] inline RowConstants ConstantsOf(const Barrett& b) {
  RowConstants k;
  k.magnitude = _mm512_set1_epi64(static_cast<std::int64_t>(b.magnitude));
  k.m_high = _mm512_srli_epi64(k.magnitude, 32);
  k.inverse_below = _mm512_set1_pd(b.inverse_below);
  if constexpr (width == Width::kSmall) {
    const auto f = static_cast<std::int64_t>(0xFFFFFFFF % b.magnitude + 1);
    k.high_factor = _mm512_set1_epi64((std::int64_t{1} << 32) - f);
  }
  return k;
}

[[gnu::always_inline]] inline void SetX(RowConstants& k, std::int64_t x) {
  k.x = _mm512_set1_epi64(x);
  k.x_high_fixed = _mm512_add_epi64(_mm512_srli_epi64(k.x, 32), _mm512_srli_epi64(_mm512_slli_epi64(k.x, 32), 63));
}

template <Width width>
std::size_t FoldRow(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b) {
  RowConstants k = ConstantsOf<width>(b);
  SetX(k, x);
  std::size_t j = top;
  // Blocks go downwards and each reads only entries below the ones already written;
  // two per round give the out-of-order core more independent work.
  for (; j >= 16; j -= 16) {
    const __m512i upper = FoldBlock<width>(a, j, k);
    const __m512i lower = FoldBlock<width>(a, j - 8, k);
    Store(a, j, upper);
    Store(a, j - 8, lower);
  }
  if (j >= 8) {
    Store(a, j, FoldBlock<width>(a, j, k));
    j -= 8;
  }
  return j;
}

// The whole table in one register: lane j holds a[j], and the lanes past the table 0.
// The first fold is the plain step (x_1 unreduced; BarrettRem is TruncRem for any t),
// its two entries put in the lanes from registers. Folding x then sets every lane j to
// (a[j-1] * x + a[j]) rem m with a[-1] = 1 in lane 0 (valignq shifts the table up one
// lane, a 1 coming in): lane 0 becomes (a[0] + x) rem m, the lane past the top
// (a[i-1] * x + 0) rem m, and the lanes above it stay 0, as 0 * x + 0 = 0. So each
// value is one step of the lanes, with no loop over the row.
template <Width width>
std::int64_t FoldShort(std::int64_t* a, std::size_t n, const Barrett& b) {
  RowConstants k = ConstantsOf<width>(b);
  const std::int64_t x1 = a[0], x2 = a[1];
  const std::int64_t product = BarrettRem(WrapMul(x1, x2), b), sum = BarrettRem(WrapAdd(x1, x2), b);
  __m512i table = _mm512_zextsi128_si512(_mm_set_epi64x(product, sum));
  const __m512i ones = _mm512_set1_epi64(1);
  for (std::size_t i = 2; i < n; ++i) {
    SetX(k, a[i]);
    table = Step<width>(_mm512_alignr_epi64(table, ones, 7), table, k);
  }
  const auto entries = static_cast<__mmask8>((1u << n) - 1);
  _mm512_mask_storeu_epi64(a, entries, table);
  return _mm512_mask_reduce_max_epi64(entries, table);
}

}  // namespace

std::int64_t FoldShortAvx512(std::int64_t* a, std::size_t n, const Barrett& b) {
  if (b.magnitude < std::uint64_t{1} << 15) return FoldShort<Width::kSmall>(a, n, b);
  if (b.magnitude <= std::uint64_t{1} << 31) return FoldShort<Width::kNarrow>(a, n, b);
  if (b.magnitude <= std::uint64_t{1} << 62) return FoldShort<Width::kWide>(a, n, b);
  return FoldShort<Width::kLarge>(a, n, b);
}

std::size_t FoldRowSmallAvx512(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b) {
  return FoldRow<Width::kSmall>(a, top, x, b);
}

std::size_t FoldRowAvx512(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b) {
  if (b.magnitude <= std::uint64_t{1} << 31) return FoldRow<Width::kNarrow>(a, top, x, b);
  return FoldRow<Width::kWide>(a, top, x, b);
}

std::size_t FoldRowLargeAvx512(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b) {
  return FoldRow<Width::kLarge>(a, top, x, b);
}

}  // namespace solver::fold_kernels
