#pragma once
// Residues modulo an odd q < 2^31 in eight 32-bit lanes (AVX2), as ntt.hpp's MontMul
// lane by lane: a Montgomery product from two 32 x 32 -> 64-bit multiplies of the even
// and of the odd lanes, and every reduction of a value below 2q as min(s, s - q). With
// them, Garner's digits and their residues modulo m of eight values held in registers,
// for the transforms' passes over rows (solver/product/ntt_avx2.cpp) and the node's
// step that takes a product's residues (solver/product/combine_kernels.hpp). Included
// only by files compiled with -mavx2 and entered only on CPUs that have it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "solver/product/ntt.hpp"

namespace solver::montgomery_avx2 {

struct Lanes {
  __m256i q, q_inv_neg, twice_q;
};

// For any odd q < 2^31 with q_inv_neg = -1 / q mod 2^32, as ntt.hpp's MontMul.
inline Lanes LanesOf(std::uint32_t q, std::uint32_t q_inv_neg) {
  return {_mm256_set1_epi32(static_cast<int>(q)), _mm256_set1_epi32(static_cast<int>(q_inv_neg)),
          _mm256_set1_epi32(static_cast<int>(2 * q))};
}
inline Lanes LanesOf(const NttPrime& prime) { return LanesOf(prime.q, prime.q_inv_neg); }

// s mod q to [0, q) for s < 2q (s - q wraps above s when s < q).
inline __m256i Reduce(__m256i s, const Lanes& l) { return _mm256_min_epu32(s, _mm256_sub_epi32(s, l.q)); }
// s mod q to [0, 2q) for s < 4q < 2^32 (s - 2q wraps above s when s < 2q).
inline __m256i ReduceTwice(__m256i s, const Lanes& l) {
  return _mm256_min_epu32(s, _mm256_sub_epi32(s, l.twice_q));
}
inline __m256i Add(__m256i a, __m256i b, const Lanes& l) { return Reduce(_mm256_add_epi32(a, b), l); }
inline __m256i Sub(__m256i a, __m256i b, const Lanes& l) {
  const __m256i d = _mm256_sub_epi32(a, b);
  return _mm256_min_epu32(d, _mm256_add_epi32(d, l.q));
}

// MontMul in every lane without its last subtraction: u in [0, 2q) for a b < q 2^32.
// b_high holds b's odd lanes in the even ones (b >> 32 as 64-bit lanes; b itself for a
// value broadcast to every lane).
inline __m256i MulLazy(__m256i a, __m256i b, __m256i b_high, const Lanes& l) {
  const __m256i even = _mm256_mul_epu32(a, b);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b_high);
  const __m256i even_sum = _mm256_add_epi64(even, _mm256_mul_epu32(_mm256_mul_epu32(even, l.q_inv_neg), l.q));
  const __m256i odd_sum = _mm256_add_epi64(odd, _mm256_mul_epu32(_mm256_mul_epu32(odd, l.q_inv_neg), l.q));
  return _mm256_blend_epi32(_mm256_srli_epi64(even_sum, 32), odd_sum, 0xAA);
}

inline __m256i Mul(__m256i a, __m256i b, const Lanes& l) {
  return Reduce(MulLazy(a, b, _mm256_srli_epi64(b, 32), l), l);
}

// A twiddle per lane, with its odd lanes shifted down for MulLazy.
struct Twiddle {
  __m256i r, r_high;
};
inline Twiddle Broadcast(std::uint32_t r) {
  const __m256i v = _mm256_set1_epi32(static_cast<int>(r));
  return {v, v};
}
inline Twiddle PerLane(__m256i r) { return {r, _mm256_srli_epi64(r, 32)}; }
inline __m256i MulLazy(__m256i b, const Twiddle& r, const Lanes& l) { return MulLazy(b, r.r, r.r_high, l); }

// The most primes that Digits takes: those of kCrtPrimes (solver/product/crt.hpp).
inline constexpr std::size_t kMaxDigits = 6;

// In place, for the eight values of the lanes of each of `blocks` >= 1 vectors:
// x[j blocks + v] holds r_j < q_j of vector v on entry and d_j on exit, for
// j < k = radix.primes.size() <= kMaxDigits (MixedRadix's digits, each below its q_j);
// the vectors' products are independent, for the core to overlap. Lazily
// (4 q_j < 2^32): the digits d_t < q_t < 2 q_j unreduced and Horner's sum kept in
// [0, 2 q_j): MulLazy(sum, radix) + d_t < 4 q_j, reduced to [0, 2 q_j); then
// r_j - sum + 2 q_j is in (0, 3 q_j), and its MulLazy by the scale reduced once more.
// O(k^2 blocks) products; always inlined, so that a caller's constants unroll it.
[[gnu::always_inline]] inline void Digits(const MixedRadix& radix, std::size_t k, __m256i* x, std::size_t blocks = 1) {
  for (std::size_t j = 1; j < k; ++j) {
    const Lanes l = LanesOf(radix.primes[j]);
    for (std::size_t v = 0; v < blocks; ++v) {
      __m256i sum = x[(j - 1) * blocks + v];
      for (std::size_t t = j - 1; t-- > 0;) {
        const Twiddle w = Broadcast(radix.radix[j * k + t]);
        sum = ReduceTwice(_mm256_add_epi32(MulLazy(sum, w, l), x[t * blocks + v]), l);
      }
      const __m256i difference = _mm256_add_epi32(_mm256_sub_epi32(x[j * blocks + v], sum), l.twice_q);
      x[j * blocks + v] = Reduce(MulLazy(difference, Broadcast(radix.scale[j]), l), l);
    }
  }
}

// The values modulo m = weights.m, in [0, m), from their k digits x[t] < 2^31,
// 1 <= k <= weights.weight.size(), with l = LanesOf(m, weights.m_inv_neg): the sum of
// MontMul(d_t, weight[t]) (DigitWeights), as ResiduesAvx2 in solver/product/ntt_avx2.cpp.
// O(k) products; always inlined, as Digits.
[[gnu::always_inline]] inline __m256i Residue(const DigitWeights& weights, std::size_t k, const Lanes& l,
                                              const __m256i* x) {
  __m256i sum = Mul(x[0], _mm256_set1_epi32(static_cast<int>(weights.weight[0])), l);
  for (std::size_t t = 1; t < k; ++t)
    sum = Add(sum, Mul(x[t], _mm256_set1_epi32(static_cast<int>(weights.weight[t])), l), l);
  return sum;
}

}  // namespace solver::montgomery_avx2
