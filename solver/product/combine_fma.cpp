// CombineResiduesAvx2Fma: the product's coefficients eight at a time, their Garner
// digits made from the residues in 32-bit lanes (solver/product/montgomery_avx2.hpp),
// and the node's words four a vector in the double lanes of
// solver/product/double_lanes_fma.hpp. Each word is one sum
//   S = a_k + b_k + d_0 + sum over 1 <= t < k of MulModCentred(d_t, w_t),
// reduced once: the words are below p, d_0 < 2^30 and each centred product lies in
// (-0.8751 p, 0.8751 p), so |S| < 2p + 2^30 + 5 (0.8751 p) < 6.38 p + 2^30, below 2^53
// (p < 2^50) and 2^32 p (p >= 2) as Reduce requires; every partial sum is an integer
// bounded the same, so exact. A vector across the ends of the ranges of k, or past n,
// takes the same steps with masked loads and stores, which leave the other lanes'
// memory alone.
#include <immintrin.h>

#include <algorithm>

#include "solver/product/combine_kernels.hpp"
#include "solver/product/double_lanes_fma.hpp"
#include "solver/product/montgomery_avx2.hpp"

namespace solver::combine_kernels {
namespace {

namespace lanes = double_lanes;

__m256d LoadWords(const std::uint64_t* s) {
  return lanes::FromWords(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
}
void StoreWords(std::uint64_t* s, __m256d x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), lanes::ToWords(x)); }

// The lanes of the four positions from j on that lie below e, as a mask of 64-bit lanes.
__m256i Below(std::size_t j, std::size_t e) {
  const __m256i position = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(j)), _mm256_setr_epi64x(0, 1, 2, 3));
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(e)), position);
}
// Words of the lanes of mask as doubles, 0 in the others.
__m256d LoadWords(const std::uint64_t* s, __m256i mask) {
  return lanes::FromWords(_mm256_maskload_epi64(reinterpret_cast<const long long*>(s), mask));
}

// d_0 + the centred products d_t w_t, 1 <= t < K, of four values from their digits
// d[t] < 2^30: an integer in (-0.8751 (K - 1) p, 2^30 + 0.8751 (K - 1) p).
template <std::size_t K>
__m256d DigitSum(const __m128i (&d)[K], const __m256d (&weights)[K], const lanes::Lanes& modulus) {
  __m256d sum = _mm256_cvtepi32_pd(d[0]);
  for (std::size_t t = 1; t < K; ++t)
    sum = _mm256_add_pd(sum, lanes::MulModCentred(_mm256_cvtepi32_pd(d[t]), weights[t], modulus));
  return sum;
}

template <std::size_t K>
void Combine(std::span<std::uint64_t> s, std::size_t a, const std::uint32_t* rows, const MixedRadix& radix,
             std::span<const std::uint64_t> weights, std::uint64_t p) {
  const std::size_t n = s.size(), b = n - a, c = n - 1;
  std::uint64_t* const w = s.data();
  const lanes::Lanes modulus = lanes::LanesOf(p);
  __m256d weight[K];  // weight[0] unused: w_0 = 1
  for (std::size_t t = 1; t < K; ++t) weight[t] = _mm256_set1_pd(static_cast<double>(weights[t]));
  // Position j = k - 1 of the four words from j on, with c_(j-1) ... c_(j+2) from
  // their digits d; each vector's words are read before it writes them.
  auto four = [&](std::size_t j, const __m128i (&d)[K]) {
    const __m256d sum = DigitSum<K>(d, weight, modulus);
    if (j + 4 <= a) {
      const __m256d words = _mm256_add_pd(LoadWords(w + j), LoadWords(w + a + j));
      StoreWords(w + j, lanes::Reduce(_mm256_add_pd(words, sum), modulus));
    } else if (j >= a && j + 4 <= b) {
      StoreWords(w + j, lanes::Reduce(_mm256_add_pd(LoadWords(w + a + j), sum), modulus));
    } else if (j >= b && j + 4 <= n) {
      StoreWords(w + j, lanes::Reduce(sum, modulus));
    } else {
      const __m256d own = j < a ? LoadWords(w + j, Below(j, a)) : _mm256_setzero_pd();
      const __m256d other = j < b ? LoadWords(w + a + j, Below(j, b)) : _mm256_setzero_pd();
      const __m256d x = lanes::Reduce(_mm256_add_pd(_mm256_add_pd(own, other), sum), modulus);
      _mm256_maskstore_epi64(reinterpret_cast<long long*>(w + j), Below(j, n), lanes::ToWords(x));
    }
  };
  const std::uint64_t first = w[0] + w[a];  // below 2p < 2^51
  w[0] = first >= p ? first - p : first;
  // Sixteen coefficients from i on, of which the first `count` are taken: a last partial
  // vector by masked loads, which read no residue past the rows' end. Two vectors'
  // digits at once, as two independent chains of products for the core to overlap (one
  // vector's digits and then its sums left the pass about 10 % slower than the digits'
  // own pass followed by the sums').
  for (std::size_t i = 0; i < c; i += 16) {
    const std::size_t count = std::min<std::size_t>(16, c - i);
    __m256i x[2 * K];
    for (std::size_t v = 0; v < 2; ++v) {
      const std::size_t m = count > 8 * v ? std::min<std::size_t>(8, count - 8 * v) : 0;
      const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(m)),
                                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      for (std::size_t t = 0; t < K; ++t) {
        const std::uint32_t* r = rows + t * c + i + 8 * v;
        x[2 * t + v] = m == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r))
                              : _mm256_maskload_epi32(reinterpret_cast<const int*>(r), mask);
      }
    }
    montgomery_avx2::Digits(radix, K, x, 2);
    for (std::size_t v = 0; v < 2; ++v) {
      __m128i low[K], high[K];
      for (std::size_t t = 0; t < K; ++t) {
        low[t] = _mm256_castsi256_si128(x[2 * t + v]);
        high[t] = _mm256_extracti128_si256(x[2 * t + v], 1);
      }
      if (count > 8 * v) four(i + 8 * v + 1, low);
      if (count > 8 * v + 4) four(i + 8 * v + 5, high);
    }
  }
}

}  // namespace

void CombineResiduesAvx2Fma(std::span<std::uint64_t> s, std::size_t a, const std::uint32_t* rows,
                            const MixedRadix& radix, std::span<const std::uint64_t> weights, std::uint64_t p) {
  switch (radix.primes.size()) {
    case 1: return Combine<1>(s, a, rows, radix, weights, p);
    case 2: return Combine<2>(s, a, rows, radix, weights, p);
    case 3: return Combine<3>(s, a, rows, radix, weights, p);
    case 4: return Combine<4>(s, a, rows, radix, weights, p);
    case 5: return Combine<5>(s, a, rows, radix, weights, p);
    default: return Combine<6>(s, a, rows, radix, weights, p);
  }
}

}  // namespace solver::combine_kernels
