// The leaves with AVX-512F, one leaf per lane: sixteen at a time in 32-bit lanes
// (solver/product/tree/leaf_lanes_avx2.hpp), each group of eight turned into vectors of
// eight lanes as at AVX2, two groups side by side in the halves of sixteen; and eight at
// a time in double lanes, leaves_fma.cpp's arithmetic in vectors of eight, each group of
// four turned into vectors of four words as there. The avx512 table's narrow_leaves and
// double_lane_leaves (solver/product/kernels.hpp).
// GCC 12's avx512fintrin.h initialises its "undefined" vectors from themselves, which
// -Wmaybe-uninitialized (and, in sanitizer builds, -Wuninitialized) reports wherever
// such an intrinsic is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "solver/product/arithmetic/word_lanes_avx2.hpp"
#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/transform/montgomery_lanes_avx512.hpp"
#include "solver/product/tree/leaf_lanes_avx2.hpp"
#include "solver/product/tree/leaves_kernels.hpp"

namespace solver::avx512 {
namespace {

using montgomery_lanes::Avx512;
using Lanes = montgomery_lanes::Lanes<Avx512>;
using Twiddle = montgomery_lanes::Twiddle<Avx512>;

// The leaves of kVectorLeafSize words from `leaves` on, in place: sixteen when `both`,
// else eight (the upper lanes then hold zeros, whose sums are never stored); r2 the
// Twiddle of 2^64 mod p; kLazy requires 4p < 2^32.
template <bool kLazy>
void SixteenLeaves(std::uint64_t* leaves, bool both, const Twiddle& r2, const Lanes& l) {
  constexpr std::size_t m = kVectorLeafSize;
  __m256i lower[m], upper[m];
  leaf_lanes::Gather(leaves, lower);
  if (both) {
    leaf_lanes::Gather(leaves + 8 * m, upper);
  } else {
    for (std::size_t i = 0; i < m; ++i) upper[i] = _mm256_setzero_si256();
  }
  __m512i x[m];
  for (std::size_t i = 0; i < m; ++i) x[i] = _mm512_inserti64x4(_mm512_castsi256_si512(lower[i]), upper[i], 1);
  leaf_lanes::SumsInLanes<Avx512, kLazy>(x, r2, l);
  for (std::size_t i = 0; i < m; ++i) {
    lower[i] = _mm512_castsi512_si256(x[i]);
    upper[i] = _mm512_extracti64x4_epi64(x[i], 1);
  }
  leaf_lanes::Scatter(lower, leaves);
  if (both) leaf_lanes::Scatter(upper, leaves + 8 * m);
}

// p in each double lane, and fl(1 / p), for 2 <= p < 2^50.
struct DoubleLanes {
  __m512d p, inverse;
};

// a b + c - q p in (-p, p) for integers |a|, |b|, |c| <= p - 1, 2 <= p < 2^50, q an
// integer: leaves_fma.cpp's MulAdd, the same operations (and bound) in eight lanes.
inline __m512d MulAdd(__m512d a, __m512d b, __m512d c, const DoubleLanes& l) {
  const __m512d h = _mm512_mul_pd(a, b);
  const __m512d low = _mm512_fmsub_pd(a, b, h);
  const __m512d t = _mm512_mul_pd(_mm512_add_pd(h, c), l.inverse);
  const __m512d q = _mm512_roundscale_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm512_add_pd(_mm512_add_pd(_mm512_fnmadd_pd(q, l.p, h), low), c);
}

// Words w < 2^52 as doubles and back, exactly, as double_lanes_fma.hpp's FromWords and
// ToWords: 2^52 + w is the double whose mantissa holds w.
constexpr long long kTwoTo52Bits = 0x4330000000000000;  // the bits of 2^52

inline __m512d FromWords(__m512i w) {
  const __m512i bits = _mm512_set1_epi64(kTwoTo52Bits);
  return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(w, bits)), _mm512_castsi512_pd(bits));
}
inline __m512i ToWords(__m512d x) {
  const __m512i bits = _mm512_set1_epi64(kTwoTo52Bits);
  return _mm512_sub_epi64(_mm512_castpd_si512(_mm512_add_pd(x, _mm512_castsi512_pd(bits))), bits);
}

// The leaves of kVectorLeafSize words below p from `leaves` on, in place: eight when
// `both`, else four (the upper lanes then hold zeros, whose sums are never stored).
// Each chunk of four words of four leaves is a 4 x 4 matrix of words, whose transpose
// holds one value of each leaf in lane order; the sums go back by the same transpose.
// The sums are kept as signed residues of (-p, p) (MulAdd), brought to [0, p) at the end.
void EightDoubleLaneLeaves(std::uint64_t* leaves, bool both, const DoubleLanes& l) {
  constexpr std::size_t m = kVectorLeafSize;
  static_assert(m % 4 == 0, "a leaf is whole chunks of four words");
  __m512d x[m];
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i lower[4], upper[4];
    for (std::size_t j = 0; j < 4; ++j) {
      lower[j] = word_lanes::Load(leaves + j * m + c);
      upper[j] = both ? word_lanes::Load(leaves + (4 + j) * m + c) : _mm256_setzero_si256();
    }
    word_lanes::Transpose(lower);
    word_lanes::Transpose(upper);
    for (std::size_t i = 0; i < 4; ++i)
      x[c + i] = FromWords(_mm512_inserti64x4(_mm512_castsi256_si512(lower[i]), upper[i], 1));
  }
  // x[k - 1] = e_k of the values so far once value i is folded in.
  const __m512d one = _mm512_set1_pd(1.0);
  for (std::size_t i = 1; i < m; ++i) {
    const __m512d value = x[i];
    x[i] = MulAdd(value, x[i - 1], _mm512_setzero_pd(), l);
#pragma GCC unroll 4
    for (std::size_t k = i - 1; k >= 1; --k) x[k] = MulAdd(value, x[k - 1], x[k], l);
    x[0] = MulAdd(value, one, x[0], l);
  }
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i lower[4], upper[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const __mmask8 negative = _mm512_cmp_pd_mask(x[c + i], _mm512_setzero_pd(), _CMP_LT_OQ);
      const __m512i words = ToWords(_mm512_mask_add_pd(x[c + i], negative, x[c + i], l.p));
      lower[i] = _mm512_castsi512_si256(words);
      upper[i] = _mm512_extracti64x4_epi64(words, 1);
    }
    word_lanes::Transpose(lower);
    word_lanes::Transpose(upper);
    for (std::size_t j = 0; j < 4; ++j) {
      word_lanes::Store(leaves + j * m + c, lower[j]);
      if (both) word_lanes::Store(leaves + (4 + j) * m + c, upper[j]);
    }
  }
}

}  // namespace

void DoubleLaneLeavesAvx512(std::uint64_t* values, std::size_t count, std::uint64_t p) {
  const DoubleLanes l = {_mm512_set1_pd(static_cast<double>(p)), _mm512_set1_pd(1.0 / static_cast<double>(p))};
  constexpr std::size_t group = 4 * kVectorLeafSize;
  for (std::size_t i = 0; i < count; i += 2 * group) EightDoubleLaneLeaves(values + i, count - i >= 2 * group, l);
}

void NarrowLeavesAvx512(std::uint64_t* values, std::size_t count, const LeafModulus& m) {
  const Lanes l = montgomery_lanes::LanesOf<Avx512>(m.q, m.q_inv_neg);
  const Twiddle r2 = montgomery_lanes::Broadcast<Avx512>(m.r2);
  const bool lazy = m.q < (std::uint32_t{1} << 30);
  constexpr std::size_t group = 8 * kVectorLeafSize;
  for (std::size_t i = 0; i < count; i += 2 * group) {
    const bool both = count - i >= 2 * group;
    lazy ? SixteenLeaves<true>(values + i, both, r2, l) : SixteenLeaves<false>(values + i, both, r2, l);
  }
}

}  // namespace solver::avx512
