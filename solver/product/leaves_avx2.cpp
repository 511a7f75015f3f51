// The leaves eight at a time with 32-bit lanes (AVX2), one leaf per lane; entered only
// when KernelSupported says that the CPU has AVX2. Each value x of a leaf multiplies
// all its sums, so it is taken once to Shoup's factor (FactorOf) and each product costs
// four multiplies (MulLazy); below 2^30 the sums stay below 2p between products. Every
// reduction of a value below 2p (or 4p) is min(s, s - p) (or min(s, s - 2p)): s - p
// wraps above s when s < p.
//
// A group's 8 x kVectorLeafSize words are transposed into kVectorLeafSize vectors, the
// i-th holding value i of each leaf: each chunk of four words of two leaves is packed
// into one vector as four pairs of 32-bit values, and the four such vectors of a chunk
// (leaves 0-1, 2-3, 4-5, 6-7) are a 4 x 4 matrix of 64-bit pairs, whose transpose holds
// one value of the eight leaves in lane order. The sums go back by the same transpose.
#include <immintrin.h>

#include <cstddef>

#include "solver/product/leaves.hpp"
#include "solver/product/leaves_kernels.hpp"
#include "solver/product/word_lanes_avx2.hpp"

namespace solver::leaves_kernels {
namespace {

using word_lanes::Load;
using word_lanes::Store;
using word_lanes::Transpose;

struct Lanes {
  __m256i p, p_inv, twice_p;
  __m256i r2, r2_high, r2_inv;  // 2^64 mod p, its odd lanes shifted down, r2 / p mod 2^32
};

inline __m256i Reduce(__m256i s, const Lanes& l) { return _mm256_min_epu32(s, _mm256_sub_epi32(s, l.p)); }
// s mod p to [0, 2p) for s < 4p < 2^32 (s - 2p wraps above s when s < 2p).
inline __m256i ReduceTwice(__m256i s, const Lanes& l) { return _mm256_min_epu32(s, _mm256_sub_epi32(s, l.twice_p)); }

// x 2^32 mod p in [0, p) for x < p: MontMul(x, 2^64 mod p). With t = x r2 and
// m = t / p = x r2_inv mod 2^32, t - m p is a multiple of 2^32, so (t - m p) / 2^32 is
// the difference of the high words of t and m p, each below p (t, m p < p 2^32): in
// (-p, p), brought to [0, p) as min(d, d + p).
inline __m256i TimesTwoTo32(__m256i x, const Lanes& l) {
  const __m256i m = _mm256_mullo_epi32(x, l.r2_inv);
  const __m256i t_even = _mm256_mul_epu32(x, l.r2), t_odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), l.r2_high);
  const __m256i mp_even = _mm256_mul_epu32(m, l.p), mp_odd = _mm256_mul_epu32(_mm256_srli_epi64(m, 32), l.p);
  const __m256i t_high = _mm256_blend_epi32(_mm256_srli_epi64(t_even, 32), t_odd, 0xAA);
  const __m256i mp_high = _mm256_blend_epi32(_mm256_srli_epi64(mp_even, 32), mp_odd, 0xAA);
  const __m256i d = _mm256_sub_epi32(t_high, mp_high);
  return _mm256_min_epu32(d, _mm256_add_epi32(d, l.p));
}

// A value x < p of many products with x' = floor(x 2^32 / p), for Shoup's product.
// x 2^32 = x' p + (x 2^32 mod p), so x' p = -(x 2^32 mod p) mod 2^32, and as p is odd
// and x' < 2^32 (x < p), x' = -(x 2^32 mod p) / p mod 2^32: one 32-bit product.
struct Factor {
  __m256i x, x_shoup, x_shoup_high;  // x_shoup_high: x_shoup's odd lanes shifted down
};
inline Factor FactorOf(__m256i x, const Lanes& l) {
  const __m256i x_shoup = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_mullo_epi32(TimesTwoTo32(x, l), l.p_inv));
  return {x, x_shoup, _mm256_srli_epi64(x_shoup, 32)};
}

// a x mod p in [0, 2p) for any a < 2^32 (Shoup): with q = floor(a x' / 2^32),
// 0 <= a x / p - q < a x / p - a x' / 2^32 + 1 = a (x 2^32 mod p) / (p 2^32) + 1 < 2,
// so a x - q p is in [0, 2p), below 2^32, and is taken modulo 2^32. Four multiplies.
inline __m256i MulLazy(__m256i a, const Factor& f, const Lanes& l) {
  const __m256i even = _mm256_mul_epu32(a, f.x_shoup);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), f.x_shoup_high);
  const __m256i q = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  return _mm256_sub_epi32(_mm256_mullo_epi32(a, f.x), _mm256_mullo_epi32(q, l.p));
}

// The leaves' arithmetic, lazy (kLazy, for 4p < 2^32: every value below 2p) or strict
// (below p). Product: a x mod p for a below the bound (below 2^32 is all MulLazy needs).
// Sum: e + v mod p for e, v below the bound, whose sum is below 4p or 2p.
template <bool kLazy>
inline __m256i Product(__m256i a, const Factor& f, const Lanes& l) {
  if constexpr (kLazy) return MulLazy(a, f, l);
  return Reduce(MulLazy(a, f, l), l);
}
template <bool kLazy>
inline __m256i Sum(__m256i e, __m256i v, const Lanes& l) {
  if constexpr (kLazy) return ReduceTwice(_mm256_add_epi32(e, v), l);
  return Reduce(_mm256_add_epi32(e, v), l);
}

// The eight leaves of kVectorLeafSize words from `leaves` on, in place; kLazy requires
// 4p < 2^32.
template <bool kLazy>
void EightLeaves(std::uint64_t* leaves, const Lanes& l) {
  constexpr std::size_t m = kVectorLeafSize;
  static_assert(m % 4 == 0, "a leaf is whole chunks of four words");
  // x[i]: value i of leaf j in lane j, below p < 2^31, so each word's high half is 0.
  __m256i x[m];
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i r[4];
    for (std::size_t pair = 0; pair < 4; ++pair) {
      const std::uint64_t* even = leaves + 2 * pair * m + c;
      r[pair] = _mm256_blend_epi32(Load(even), _mm256_slli_epi64(Load(even + m), 32), 0xAA);
    }
    Transpose(r);
    for (std::size_t i = 0; i < 4; ++i) x[c + i] = r[i];
  }
  // e[k - 1] = e_k of the values so far, below 2p (kLazy) or p, brought to [0, p) at
  // the end.
  __m256i e[m];
  e[0] = x[0];
  // Loops, not unrolled: fully unrolled, a 32-value leaf ran a quarter slower, its code
  // beyond the instruction cache.
  for (std::size_t i = 1; i < m; ++i) {
    const Factor f = FactorOf(x[i], l);
    e[i] = Product<kLazy>(e[i - 1], f, l);
#pragma GCC unroll 4
    for (std::size_t k = i - 1; k >= 1; --k) e[k] = Sum<kLazy>(e[k], Product<kLazy>(e[k - 1], f, l), l);
    e[0] = Sum<kLazy>(e[0], x[i], l);
  }
  if constexpr (kLazy)
    for (auto& sum : e) sum = Reduce(sum, l);
  const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i r[4] = {e[c], e[c + 1], e[c + 2], e[c + 3]};
    Transpose(r);
    for (std::size_t pair = 0; pair < 4; ++pair) {
      std::uint64_t* even = leaves + 2 * pair * m + c;
      Store(even, _mm256_and_si256(r[pair], low));
      Store(even + m, _mm256_srli_epi64(r[pair], 32));
    }
  }
}

}  // namespace

void LeafSumsAvx2(std::span<std::uint64_t> values, const LeafModulus& m) {
  Lanes l;
  l.p = _mm256_set1_epi32(static_cast<int>(m.p));
  l.p_inv = _mm256_set1_epi32(static_cast<int>(m.p_inv));
  l.twice_p = _mm256_set1_epi32(static_cast<int>(2 * m.p));
  l.r2 = l.r2_high = _mm256_set1_epi32(static_cast<int>(m.r2));
  l.r2_inv = _mm256_set1_epi32(static_cast<int>(m.r2 * m.p_inv));  // wraps modulo 2^32, as meant
  const bool lazy = m.p < (std::uint32_t{1} << 30);
  for (std::size_t i = 0; i < values.size(); i += 8 * kVectorLeafSize)
    lazy ? EightLeaves<true>(values.data() + i, l) : EightLeaves<false>(values.data() + i, l);
}

}  // namespace solver::leaves_kernels
