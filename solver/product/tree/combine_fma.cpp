// CombineDigitsFma, the fma and avx512 tables' combine_digits: four of the node's words a vector, in the double lanes
// of solver/product/arithmetic/double_lanes_fma.hpp. Each word is one sum
//   S = a_k + b_k + d_0 + sum over 1 <= t < k of MulModCentred(d_t, w_t),
// reduced once: the words are below p, d_0 < 2^30 and each centred product lies in
// (-0.8751 p, 0.8751 p), so |S| < 2p + 2^30 + 5 (0.8751 p) < 6.38 p + 2^30, below 2^53
// (p < 2^50) and 2^32 p (p >= 2) as Reduce requires; every partial sum is an integer
// bounded the same, so exact. The last one to three words of each range of k take the
// same steps with masked loads and stores, which leave the other lanes' memory alone.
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
void Combine(std::uint64_t* w, std::size_t n, std::size_t a, const std::uint32_t* rows, std::size_t stride,
             const std::uint64_t* weights, std::uint64_t p) {
  const std::size_t b = n - a;
  const Lanes modulus = LanesOf(p);
  const DigitSums<K> digits(rows, stride, weights, modulus);
  // Position j = k - 1 of each range, with the digits of c_(k-2) at j - 1; each vector's
  // words are read before it writes them.
  const std::uint64_t first = w[0] + w[a];  // below 2p < 2^51
  w[0] = first >= p ? first - p : first;
  std::size_t j = 1;
  for (; j + 4 <= a; j += 4) {
    const __m256d words = _mm256_add_pd(LoadWords(w + j), LoadWords(w + a + j));
    StoreWords(w + j, Reduce(_mm256_add_pd(words, digits(j - 1)), modulus));
  }
  if (j < a) {
    const __m256i mask = WordMask(a - j);
    const __m256d words = _mm256_add_pd(LoadWords(w + j, mask), LoadWords(w + a + j, mask));
    StoreWords(w + j, mask, Reduce(_mm256_add_pd(words, digits(j - 1, NarrowMask(a - j))), modulus));
    j = a;
  }
  for (; j + 4 <= b; j += 4) StoreWords(w + j, Reduce(_mm256_add_pd(LoadWords(w + a + j), digits(j - 1)), modulus));
  if (j < b) {
    const __m256i mask = WordMask(b - j);
    const __m256d words = LoadWords(w + a + j, mask);
    StoreWords(w + j, mask, Reduce(_mm256_add_pd(words, digits(j - 1, NarrowMask(b - j))), modulus));
    j = b;
  }
  for (; j + 4 <= n; j += 4) StoreWords(w + j, Reduce(digits(j - 1), modulus));
  if (j < n) StoreWords(w + j, WordMask(n - j), Reduce(digits(j - 1, NarrowMask(n - j)), modulus));
}

}  // namespace

void CombineDigitsFma(std::uint64_t* s, std::size_t n, std::size_t a, const std::uint32_t* rows, std::size_t stride,
                      const std::uint64_t* weights, std::size_t k, std::uint64_t p) {
  WithPrimeCount(k, [&](auto count) { Combine<count()>(s, n, a, rows, stride, weights, p); });
}

}  // namespace solver::fma
