// The leaves eight at a time with 32-bit lanes (AVX2), one leaf per lane; entered only
// when KernelSupported says that the CPU has AVX2. The arithmetic is ntt.hpp's
// Montgomery product, lane by lane (Mul), every sum of two residues reduced as
// min(s, s - p) (s - p wraps above s when s < p, and s < 2p < 2^32).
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

// A factor b < p of many products, with what they need of it: b_high holds b's odd lanes
// in the even ones, b_inv = b / p mod 2^32 in each lane.
struct Factor {
  __m256i b, b_high, b_inv;
};

struct Lanes {
  __m256i p, p_inv;
  Factor r2;  // 2^64 mod p, whose products take a value to its Montgomery form
};

inline Factor FactorOf(__m256i b, const Lanes& l) {
  return {b, _mm256_srli_epi64(b, 32), _mm256_mullo_epi32(b, l.p_inv)};
}

inline __m256i Reduce(__m256i s, const Lanes& l) { return _mm256_min_epu32(s, _mm256_sub_epi32(s, l.p)); }
inline __m256i Add(__m256i a, __m256i b, const Lanes& l) { return Reduce(_mm256_add_epi32(a, b), l); }

// MontMul(a, b) in each lane for a, b < p: a b / 2^32 mod p in [0, p). With
// t = a b and m = t / p = a b_inv mod 2^32, t - m p is a multiple of 2^32, so
// (t - m p) / 2^32 is the difference of the high words of t and m p, each below p
// (t, m p < p 2^32): in (-p, p), brought to [0, p) as min(d, d + p). Five multiplies,
// the Montgomery quotient m one 32-bit product per lane.
inline __m256i Mul(__m256i a, const Factor& f, const Lanes& l) {
  const __m256i m = _mm256_mullo_epi32(a, f.b_inv);
  const __m256i t_even = _mm256_mul_epu32(a, f.b), t_odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), f.b_high);
  const __m256i mp_even = _mm256_mul_epu32(m, l.p), mp_odd = _mm256_mul_epu32(_mm256_srli_epi64(m, 32), l.p);
  const __m256i t_high = _mm256_blend_epi32(_mm256_srli_epi64(t_even, 32), t_odd, 0xAA);
  const __m256i mp_high = _mm256_blend_epi32(_mm256_srli_epi64(mp_even, 32), mp_odd, 0xAA);
  const __m256i d = _mm256_sub_epi32(t_high, mp_high);
  return _mm256_min_epu32(d, _mm256_add_epi32(d, l.p));
}

// The eight leaves of kVectorLeafSize words from `leaves` on, in place.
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
  // e[k - 1] = e_k of the values so far; x's Montgomery form x 2^32 mod p makes
  // MontMul(x 2^32, e) = x e mod p.
  __m256i e[m];
  e[0] = x[0];
  // Loops, not unrolled: fully unrolled, a 32-value leaf ran a quarter slower, its code
  // beyond the instruction cache.
  for (std::size_t i = 1; i < m; ++i) {
    const Factor xr = FactorOf(Mul(x[i], l.r2, l), l);
    e[i] = Mul(e[i - 1], xr, l);
#pragma GCC unroll 4
    for (std::size_t k = i - 1; k >= 1; --k) e[k] = Add(e[k], Mul(e[k - 1], xr, l), l);
    e[0] = Add(e[0], x[i], l);
  }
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
  l.r2 = FactorOf(_mm256_set1_epi32(static_cast<int>(m.r2)), l);
  for (std::size_t i = 0; i < values.size(); i += 8 * kVectorLeafSize) EightLeaves(values.data() + i, l);
}

}  // namespace solver::leaves_kernels
