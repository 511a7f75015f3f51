// CombineRow with four 64-bit words a vector (AVX2): the words are below p < 2^31, so
// their high halves are zero and each sum of two residues, below 2p < 2^32, is reduced
// in the 32-bit lanes as min(x, x - p) (x - p wraps above x when x < p), with p in the
// low lane of each word and 0 in the high, where both stay 0. CombineResiduesAvx2 makes
// its product's coefficients eight at a time from their residues, in registers
// (solver/product/montgomery_avx2.hpp), and takes them four words a vector likewise.
#include <immintrin.h>

#include <algorithm>

#include "solver/product/combine_kernels.hpp"
#include "solver/product/montgomery_avx2.hpp"

namespace solver::combine_kernels {
namespace {

__m256i LoadWords(const std::uint64_t* s) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)); }
void StoreWords(std::uint64_t* s, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), x); }
// Four 32-bit entries as words.
__m256i LoadWide(const std::uint32_t* c) {
  return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}
// (x + y) mod p for x, y < p.
__m256i AddMod(__m256i x, __m256i y, __m256i p) {
  const __m256i s = _mm256_add_epi64(x, y);
  return _mm256_min_epu32(s, _mm256_sub_epi32(s, p));
}
std::uint64_t AddMod(std::uint64_t x, std::uint64_t y, std::uint64_t p) {
  const std::uint64_t s = x + y;
  return s >= p ? s - p : s;
}

// The first m of eight 32-bit lanes as a mask, 0 <= m <= 8.
__m256i NarrowMask(std::size_t m) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(m)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The lanes of the four positions from j on that lie below e, as a mask of 64-bit lanes.
__m256i Below(std::size_t j, std::size_t e) {
  const __m256i position = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(j)), _mm256_setr_epi64x(0, 1, 2, 3));
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(e)), position);
}

template <std::size_t K>
void CombineResidues(std::span<std::uint64_t> s, std::size_t a, const std::uint32_t* rows, const MixedRadix& radix,
                     const DigitWeights& weights) {
  namespace lanes = montgomery_avx2;
  const std::size_t n = s.size(), b = n - a, c = n - 1;
  std::uint64_t* const w = s.data();
  const std::uint32_t p = weights.m;
  const __m256i q = _mm256_set1_epi64x(p);
  const lanes::Lanes l = lanes::LanesOf(p, weights.m_inv_neg);
  // Position j = k - 1 of the four words from j on, with c_(j-1) ... c_(j+2) in product;
  // a vector across the ends of the ranges, or past n, takes each lane's terms by masks,
  // reading no word past s's end. Each vector's words are read before it writes them.
  auto four = [&](std::size_t j, __m256i product) {
    if (j + 4 <= a) {
      StoreWords(w + j, AddMod(AddMod(LoadWords(w + j), LoadWords(w + a + j), q), product, q));
    } else if (j >= a && j + 4 <= b) {
      StoreWords(w + j, AddMod(LoadWords(w + a + j), product, q));
    } else if (j >= b && j + 4 <= n) {
      StoreWords(w + j, product);
    } else {
      auto load = [](const std::uint64_t* x, __m256i mask) {
        return _mm256_maskload_epi64(reinterpret_cast<const long long*>(x), mask);
      };
      const __m256i own = j < a ? load(w + j, Below(j, a)) : _mm256_setzero_si256();
      const __m256i other = j < b ? load(w + a + j, Below(j, b)) : _mm256_setzero_si256();
      _mm256_maskstore_epi64(reinterpret_cast<long long*>(w + j), Below(j, n), AddMod(AddMod(own, other, q), product, q));
    }
  };
  w[0] = AddMod(w[0], w[a], p);
  // Sixteen coefficients from i on, of which the first `count` are taken: a last partial
  // vector by masked loads, which read no residue past the rows' end. Two vectors'
  // digits at once, as two independent chains of products for the core to overlap
  // (with one, the pass ran 10-15 % behind the separate passes on nodes in cache).
  for (std::size_t i = 0; i < c; i += 16) {
    const std::size_t count = std::min<std::size_t>(16, c - i);
    __m256i x[2 * K];
    for (std::size_t v = 0; v < 2; ++v) {
      const std::size_t m = count > 8 * v ? std::min<std::size_t>(8, count - 8 * v) : 0;
      const __m256i mask = NarrowMask(m);
      for (std::size_t t = 0; t < K; ++t) {
        const std::uint32_t* r = rows + t * c + i + 8 * v;
        x[2 * t + v] = m == 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r))
                              : _mm256_maskload_epi32(reinterpret_cast<const int*>(r), mask);
      }
    }
    lanes::Digits(radix, K, x, 2);
    for (std::size_t v = 0; v < 2; ++v) {
      __m256i digits[K];
      for (std::size_t t = 0; t < K; ++t) digits[t] = x[2 * t + v];
      const __m256i residue = lanes::Residue(weights, K, l, digits);
      if (count > 8 * v) four(i + 8 * v + 1, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(residue)));
      if (count > 8 * v + 4) four(i + 8 * v + 5, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(residue, 1)));
    }
  }
}

}  // namespace

void CombineRowAvx2(std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                    std::uint32_t p) {
  const std::size_t n = s.size(), b = n - a;
  std::uint64_t* const w = s.data();
  const std::uint32_t* const c = product.data();
  const __m256i q = _mm256_set1_epi64x(p);
  // Position j = k - 1 of each range; each vector's words are read before it writes them.
  w[0] = AddMod(w[0], w[a], p);
  std::size_t j = 1;
  for (; j + 4 <= a; j += 4)
    StoreWords(w + j, AddMod(AddMod(LoadWords(w + j), LoadWords(w + a + j), q), LoadWide(c + j - 1), q));
  for (; j < a; ++j) w[j] = AddMod(AddMod(w[j], w[a + j], p), c[j - 1], p);
  for (; j + 4 <= b; j += 4) StoreWords(w + j, AddMod(LoadWords(w + a + j), LoadWide(c + j - 1), q));
  for (; j < b; ++j) w[j] = AddMod(w[a + j], c[j - 1], p);
  for (; j + 4 <= n; j += 4) StoreWords(w + j, LoadWide(c + j - 1));
  for (; j < n; ++j) w[j] = c[j - 1];
}

void CombineResiduesAvx2(std::span<std::uint64_t> s, std::size_t a, const std::uint32_t* rows, const MixedRadix& radix,
                         const DigitWeights& weights) {
  switch (radix.primes.size()) {
    case 1: return CombineResidues<1>(s, a, rows, radix, weights);
    case 2: return CombineResidues<2>(s, a, rows, radix, weights);
    case 3: return CombineResidues<3>(s, a, rows, radix, weights);
    case 4: return CombineResidues<4>(s, a, rows, radix, weights);
    case 5: return CombineResidues<5>(s, a, rows, radix, weights);
    default: return CombineResidues<6>(s, a, rows, radix, weights);
  }
}

}  // namespace solver::combine_kernels
