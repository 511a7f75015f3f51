// CombineDigitsFma, the fma and avx512 tables' combine_digits: four of the node's words a vector, in the double lanes
// of solver/product/arithmetic/double_lanes_fma.hpp. Each word is one sum
//   S = a_k + b_k + d_0 + sum over 1 <= t < k of MulModCentred(d_t, w_t),
// reduced once: the words are below p, d_0 < 2^30 and each centred product lies in
// (-0.8751 p, 0.8751 p), so |S| < 2p + 2^30 + 5 (0.8751 p) < 6.38 p + 2^30, below 2^53
// (p < 2^50) and 2^32 p (p >= 2) as Reduce requires; every partial sum is an integer
// bounded the same, so exact. The last one to three words of each range of k take the
// same steps with masked loads and stores, which leave the other lanes' memory alone.
// CombineResiduesFma, the fma table's combine_residues: ExplicitCrt's steps
// (combine_kernels.hpp, with their proof), four words a vector. AVX2 has no 64-bit low
// product and no conversion between words and doubles: y w mod 2^64 for y < 2^32 is
// y w_lo + 2^32 y w_hi, from two 32 x 32-bit products, and m p mod 2^64 is
// m_lo p_lo + 2^32 (m_lo p_hi + m_hi p_lo) for m in two's complement, from three; y, u
// and the halves of a_k + b_k go to doubles by FromWords (all below 2^52); rint(e) comes
// from the bits of e + 1.5 2^52, an addition that rounds e (|e| < 2^51) to an integer
// and leaves it, plus 2^51, in the low bits. The last subtraction compares with the sign
// bits flipped (unsigned order).
#include <immintrin.h>

#include "solver/product/arithmetic/double_lanes_fma.hpp"
#include "solver/product/arithmetic/prime_count.hpp"
#include "solver/product/tree/combine_kernels.hpp"

namespace solver::fma {
namespace {

__m256d LoadWords(const std::uint64_t* s) { return FromWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s))); }
void StoreWords(std::uint64_t* s, __m256d x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), ToWords(x)); }

// The first m of four lanes, 0 <= m <= 4, as masks of 64-bit and 32-bit lanes.
__m256i WordMask(std::size_t m) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(m)), _mm256_setr_epi64x(0, 1, 2, 3));
}
__m128i NarrowMask(std::size_t m) {
  return _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(m)), _mm_setr_epi32(0, 1, 2, 3));
}
// Words of the lanes of mask as doubles, 0 in the others.
__m256d LoadWords(const std::uint64_t* s, __m256i mask) {
  return FromWords(_mm256_maskload_epi64(reinterpret_cast<const long long*>(s), mask));
}
void StoreWords(std::uint64_t* s, __m256i mask, __m256d x) {
  _mm256_maskstore_epi64(reinterpret_cast<long long*>(s), mask, ToWords(x));
}

// d_0 + the centred products d_t w_t, 1 <= t < K, of the values i ... i + 3 from K rows
// of digits: an integer in (-0.8751 (K - 1) p, 2^30 + 0.8751 (K - 1) p).
template <std::size_t K>
class DigitSums {
 public:
  DigitSums(const std::uint32_t* rows, std::size_t stride, const std::uint64_t* weights, const Lanes& modulus)
      : rows_(rows), stride_(stride), modulus_(modulus) {
    for (std::size_t t = 1; t < K; ++t) weights_[t] = _mm256_set1_pd(static_cast<double>(weights[t]));
  }

  __m256d operator()(std::size_t i) const {
    __m256d sum = FromNarrowWords(rows_ + i);
    for (std::size_t t = 1; t < K; ++t)
      sum = _mm256_add_pd(sum, MulModCentred(FromNarrowWords(rows_ + t * stride_ + i), weights_[t], modulus_));
    return sum;
  }

  // The same in the lanes of mask (NarrowMask), 0 in the others, reading no digit of theirs.
  __m256d operator()(std::size_t i, __m128i mask) const {
    __m256d sum = Load(rows_ + i, mask);
    for (std::size_t t = 1; t < K; ++t)
      sum = _mm256_add_pd(sum, MulModCentred(Load(rows_ + t * stride_ + i, mask), weights_[t], modulus_));
    return sum;
  }

 private:
  static __m256d Load(const std::uint32_t* d, __m128i mask) {
    return _mm256_cvtepi32_pd(_mm_maskload_epi32(reinterpret_cast<const int*>(d), mask));
  }

  const std::uint32_t* rows_;
  std::size_t stride_;
  Lanes modulus_;
  __m256d weights_[K];  // weights_[0] unused: w_0 = 1
};

template <std::size_t K>
void Combine(std::uint64_t* w, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
             const std::uint32_t* rows, std::size_t stride, const std::uint64_t* weights, std::uint64_t p) {
  // The ranges' ends, cut at last.
  const std::size_t end_a = a < last ? a : last, end_b = n - a < last ? n - a : last;
  const Lanes modulus = LanesOf(p);
  const DigitSums<K> digits(rows, stride, weights, modulus);
  // Position j = k - 1 of each range, with the digits of c_(k-2) at j - 1; each vector's
  // words are read before it writes them.
  if (first == 0 && last > 0) {
    const std::uint64_t sum = w[0] + w[a];  // below 2p < 2^51
    w[0] = sum >= p ? sum - p : sum;
  }
  std::size_t j = first == 0 ? 1 : first;
  for (; j + 4 <= end_a; j += 4) {
    const __m256d words = _mm256_add_pd(LoadWords(w + j), LoadWords(w + a + j));
    StoreWords(w + j, Reduce(_mm256_add_pd(words, digits(j - 1)), modulus));
  }
  if (j < end_a) {
    const __m256i mask = WordMask(end_a - j);
    const __m256d words = _mm256_add_pd(LoadWords(w + j, mask), LoadWords(w + a + j, mask));
    StoreWords(w + j, mask, Reduce(_mm256_add_pd(words, digits(j - 1, NarrowMask(end_a - j))), modulus));
    j = end_a;
  }
  for (; j + 4 <= end_b; j += 4) StoreWords(w + j, Reduce(_mm256_add_pd(LoadWords(w + a + j), digits(j - 1)), modulus));
  if (j < end_b) {
    const __m256i mask = WordMask(end_b - j);
    const __m256d words = LoadWords(w + a + j, mask);
    StoreWords(w + j, mask, Reduce(_mm256_add_pd(words, digits(j - 1, NarrowMask(end_b - j))), modulus));
    j = end_b;
  }
  for (; j + 4 <= last; j += 4) StoreWords(w + j, Reduce(digits(j - 1), modulus));
  if (j < last) StoreWords(w + j, WordMask(last - j), Reduce(digits(j - 1, NarrowMask(last - j)), modulus));
}

// The first `lanes` of four 32-bit entries at r as 64-bit lanes, 1 <= lanes <= 4, 0 in
// the others; no entry past them is read.
__m256i LoadResidues(const std::uint32_t* r, std::size_t lanes) {
  if (lanes == 4) return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)));
  return _mm256_cvtepu32_epi64(_mm_maskload_epi32(reinterpret_cast<const int*>(r), NarrowMask(lanes)));
}

// x y mod 2^64 for x < 2^32 in each lane, y = y_high 2^32 + y_low.
__m256i MulLow(__m256i x, __m256i y_low, __m256i y_high) {
  return _mm256_add_epi64(_mm256_mul_epu32(x, y_low), _mm256_slli_epi64(_mm256_mul_epu32(x, y_high), 32));
}

template <std::size_t K>
void CombineResidues(std::uint64_t* w, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                     const std::uint32_t* rows, std::size_t stride, const ExplicitCrt& crt) {
  const std::size_t b = n - a;
  // The coefficients of positions first ... last - 1 but 0.
  const std::size_t begin = first == 0 ? 0 : first - 1, end = last == 0 ? 0 : last - 1;
  __m256i q[K], inverse[K], inverse_shoup[K], weight_low[K], weight_high[K];
  __m256d inverse_q[K], weight_ratio[K];
  for (std::size_t j = 0; j < K; ++j) {
    q[j] = _mm256_set1_epi64x(crt.q[j]);
    inverse[j] = _mm256_set1_epi64x(crt.inverse[j]);
    inverse_shoup[j] = _mm256_set1_epi64x(crt.inverse_shoup[j]);
    weight_low[j] = _mm256_set1_epi64x(static_cast<long long>(crt.weight[j] & 0xFFFFFFFF));
    weight_high[j] = _mm256_set1_epi64x(static_cast<long long>(crt.weight[j] >> 32));
    inverse_q[j] = _mm256_set1_pd(crt.inverse_q[j]);
    weight_ratio[j] = _mm256_set1_pd(crt.weight_ratio[j]);
  }
  const std::uint64_t modulus = crt.p;
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(modulus)),
                p_high = _mm256_set1_epi64x(static_cast<long long>(modulus >> 32)),
                top_low = _mm256_set1_epi64x(static_cast<long long>(crt.top & 0xFFFFFFFF)),
                top_high = _mm256_set1_epi64x(static_cast<long long>(crt.top >> 32)),
                sign = _mm256_set1_epi64x(INT64_MIN), low_halves = _mm256_set1_epi64x(0xFFFFFFFF),
                one = _mm256_set1_epi64x(1);
  const __m256d inverse_p = _mm256_set1_pd(crt.inverse_p), top_ratio = _mm256_set1_pd(crt.top_ratio),
                quarter = _mm256_set1_pd(0.25), two_to_32 = _mm256_set1_pd(4294967296.0),
                rounder = _mm256_set1_pd(6755399441055744.0);  // 1.5 2^52
  const __m256i p_flipped = _mm256_xor_si256(p, sign), rounder_bits = _mm256_castpd_si256(rounder);
  // a_k + b_k <= 2p - 2 < 2^64.
  if (first == 0 && last > 0) {
    const std::uint64_t sum = w[0] + w[a];
    w[0] = sum >= modulus ? sum - modulus : sum;
  }
  // Coefficient i goes to position i + 1, which reads w[i + 1] and w[a + i + 1] before any
  // later position writes them (combine.hpp): each vector's loads come before its store.
  for (std::size_t i = begin; i < end; i += 4) {
    const std::size_t lanes = end - i < 4 ? end - i : 4;
    __m256i x = _mm256_setzero_si256();
    __m256d s = _mm256_setzero_pd(), e = _mm256_setzero_pd();
    for (std::size_t j = 0; j < K; ++j) {
      const __m256i r = LoadResidues(rows + j * stride + i, lanes);
      const __m256i h = _mm256_srli_epi64(_mm256_mul_epu32(r, inverse_shoup[j]), 32);
      const __m256i y = _mm256_sub_epi64(_mm256_mul_epu32(r, inverse[j]), _mm256_mul_epu32(h, q[j]));
      const __m256d d = FromWords(y);
      s = _mm256_fmadd_pd(d, inverse_q[j], s);
      e = _mm256_fmadd_pd(d, weight_ratio[j], e);
      x = _mm256_add_epi64(x, MulLow(y, weight_low[j], weight_high[j]));
    }
    const __m256d u = _mm256_round_pd(_mm256_sub_pd(s, quarter), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    e = _mm256_fnmadd_pd(u, top_ratio, e);
    x = _mm256_sub_epi64(x, MulLow(ToWords(u), top_low, top_high));
    // Plain loads where all four lanes are in the range, masked ones only across its end.
    auto words = [&](const std::uint64_t* from, std::size_t bound) {
      if (i + 1 + lanes <= bound && lanes == 4) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
      if (i + 1 >= bound) return _mm256_setzero_si256();
      const std::size_t in = bound - (i + 1);
      return _mm256_maskload_epi64(reinterpret_cast<const long long*>(from), WordMask(in < lanes ? in : lanes));
    };
    const __m256i sum = _mm256_add_epi64(words(w + i + 1, a), words(w + a + i + 1, b));
    const __m256d sum_double =
        _mm256_fmadd_pd(FromWords(_mm256_srli_epi64(sum, 32)), two_to_32, FromWords(_mm256_and_si256(sum, low_halves)));
    e = _mm256_fmadd_pd(sum_double, inverse_p, e);
    x = _mm256_add_epi64(x, sum);
    const __m256i m =
        _mm256_sub_epi64(_mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(e, rounder)), rounder_bits), one);
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(m, p_high), _mm256_mul_epu32(_mm256_srli_epi64(m, 32), p));
    const __m256i r = _mm256_sub_epi64(x, _mm256_add_epi64(_mm256_mul_epu32(m, p), _mm256_slli_epi64(cross, 32)));
    const __m256i below = _mm256_cmpgt_epi64(p_flipped, _mm256_xor_si256(r, sign));
    const __m256i reduced = _mm256_blendv_epi8(_mm256_sub_epi64(r, p), r, below);
    if (lanes == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(w + i + 1), reduced);
    } else {
      _mm256_maskstore_epi64(reinterpret_cast<long long*>(w + i + 1), WordMask(lanes), reduced);
    }
  }
}

}  // namespace

void CombineDigitsFma(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                      const std::uint32_t* rows, std::size_t stride, const std::uint64_t* weights, std::size_t k,
                      std::uint64_t p) {
  WithPrimeCount(k, [&](auto count) { Combine<count()>(s, n, a, first, last, rows, stride, weights, p); });
}

void CombineResiduesFma(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                        const std::uint32_t* rows, std::size_t stride, const ExplicitCrt& crt) {
  WithPrimeCount(crt.k, [&](auto count) { CombineResidues<count()>(s, n, a, first, last, rows, stride, crt); });
}

}  // namespace solver::fma
