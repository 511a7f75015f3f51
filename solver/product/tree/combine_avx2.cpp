// The avx2, fma and avx512 tables' combine_row and combine_digit_pairs.
// CombineRowAvx2: CombineRow with four 64-bit words a vector (AVX2): the words are below p < 2^31, so
// their high halves are zero and each sum of two residues, below 2p < 2^32, is reduced
// in the 32-bit lanes as min(x, x - p) (x - p wraps above x when x < p), with p in the
// low lane of each word and 0 in the high, where both stay 0.
// CombineDigitPairsAvx2 makes four coefficients' pairs of digits at once in 64-bit lanes
// and reduces each word's sum in scalar 128-bit arithmetic, which AVX2 lacks.
#include <immintrin.h>

#include "solver/product/arithmetic/prime_count.hpp"
#include "solver/product/tree/combine_kernels.hpp"

namespace solver::avx2 {
namespace {

// The lesser of x and y.
std::size_t Min(std::size_t x, std::size_t y) { return x < y ? x : y; }

__m256i LoadWords(const std::uint64_t* s) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)); }
void StoreWords(std::uint64_t* s, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), x); }
// Four 32-bit entries as words.
__m256i LoadWide(const std::uint32_t* c) {
  return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}
using solver::AddMod;  // the scalar residues' sums, beside the lanes' below

// (x + y) mod p for x, y < p.
__m256i AddMod(__m256i x, __m256i y, __m256i p) {
  const __m256i s = _mm256_add_epi64(x, y);
  return _mm256_min_epu32(s, _mm256_sub_epi32(s, p));
}

// The first `lanes` of four 32-bit entries as words, 1 <= lanes <= 4, 0 in the others;
// no entry past them is read.
__m256i LoadWide(const std::uint32_t* c, std::size_t lanes) {
  if (lanes == 4) return LoadWide(c);
  const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(lanes)), _mm_setr_epi32(0, 1, 2, 3));
  return _mm256_cvtepu32_epi64(_mm_maskload_epi32(reinterpret_cast<const int*>(c), mask));
}

// The words of the lanes of mask (64-bit lanes), 0 in the others, which are not read.
__m256i LoadWords(const std::uint64_t* s, __m256i mask) {
  return _mm256_maskload_epi64(reinterpret_cast<const long long*>(s), mask);
}

// CombineDigitPairsAvx2 for K primes, in chunks of kChunk positions: a vector pass
// makes each position's f = x_0 + (a_k + b_k mod p) and its pairs x_1, x_2 (those
// that K has), then a scalar pass sums and reduces them. The sum of a word is
// f + x_1 w_2 + x_2 w_4 < p + 2^60 + 2 p 2^60 < p 2^64 (x_j < 2^60, the weights below
// p), so its shift by m.shift is within RemNormalized's range; it is taken with the
// weights shifted (below d) and f shifted in two words by the vector pass.
template <std::size_t K>
void CombinePairs(std::uint64_t* const w, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                  const std::uint32_t* rows, std::size_t stride, const std::uint32_t* primes,
                  const std::uint64_t* weights, const WordModulus& modulus) {
  const WordModulus m = modulus;  // a copy, which the stores to s cannot alias
  using U = unsigned __int128;
  constexpr std::size_t kPairs = (K + 1) / 2, kChunk = 64;
  const std::size_t b = n - a;
  __m256i radix[kPairs];         // q_(2j), for the pairs that have a second digit
  std::uint64_t weight[kPairs];  // w_(2j) 2^shift
  for (std::size_t j = 0; j < kPairs; ++j) {
    radix[j] = _mm256_set1_epi64x(2 * j + 1 < K ? primes[2 * j] : 0);
    weight[j] = weights[2 * j] << m.shift;
  }
  const __m256i p = _mm256_set1_epi64x(static_cast<long long>(m.p)), sign = _mm256_set1_epi64x(INT64_MIN);
  const __m256i below_a = _mm256_set1_epi64x(static_cast<long long>(a)),
                below_b = _mm256_set1_epi64x(static_cast<long long>(b));
  if (first == 0 && last > 0) w[0] = AddMod(w[0], w[a], m.p);
  const __m128i shift = _mm_cvtsi32_si128(m.shift), complement = _mm_cvtsi32_si128(63 - m.shift);
  alignas(32) std::uint64_t x[kPairs][kChunk];  // f 2^shift mod 2^64, then x_1, x_2
  alignas(32) std::uint64_t f_high[kChunk];     // floor(f 2^shift / 2^64)
  // Coefficient i goes to position k = i + 1, which reads w[k] and w[a + k] before any
  // later position writes them (combine.hpp): a chunk's vector pass reads its words
  // before its scalar pass writes them.
  // The coefficients of positions first ... last - 1 but 0.
  const std::size_t begin = first == 0 ? 0 : first - 1, end = last == 0 ? 0 : last - 1;
  for (std::size_t chunk = begin; chunk < end; chunk += kChunk) {
    const std::size_t count = Min(kChunk, end - chunk);
    for (std::size_t l = 0; l < count; l += 4) {
      const std::size_t i = chunk + l, lanes = Min(4, count - l);
      for (std::size_t j = 0; j < kPairs; ++j) {
        __m256i pair = LoadWide(rows + 2 * j * stride + i, lanes);
        // d_(2j) + q_(2j) d_(2j+1) < 2^30 + (2^30 - 1)^2 < 2^60: the 32 x 32-bit product is exact.
        if (2 * j + 1 < K)
          pair = _mm256_add_epi64(pair, _mm256_mul_epu32(LoadWide(rows + (2 * j + 1) * stride + i, lanes), radix[j]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(x[j] + l), pair);
      }
      // a_k (k < a) + b_k (k < b) of the positions k = i + 1 ... i + 4 below n, below
      // 2p <= 2^64, then reduced below p (unsigned compare by the flipped sign bits), so
      // that f < p + 2^60 < 2^64.
      // Plain loads where all four lanes are in the range, masked ones only across its
      // end: masked loads of every vector took 1.4 times as long from 2^18 words.
      const std::size_t lanes_end = i + 1 + lanes;
      auto words = [&](const std::uint64_t* from, std::size_t bound, __m256i below) {
        if (lanes_end <= bound && lanes == 4) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        if (i + 1 >= bound) return _mm256_setzero_si256();
        const __m256i k =
            _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(i + 1)), _mm256_setr_epi64x(0, 1, 2, 3));
        const __m256i in_c = _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(lanes_end)), k);
        return LoadWords(from, _mm256_and_si256(in_c, _mm256_cmpgt_epi64(below, k)));
      };
      const __m256i sum = _mm256_add_epi64(words(w + i + 1, a, below_a), words(w + a + i + 1, b, below_b));
      const __m256i low = _mm256_cmpgt_epi64(_mm256_xor_si256(p, sign), _mm256_xor_si256(sum, sign));
      const __m256i reduced = _mm256_blendv_epi8(_mm256_sub_epi64(sum, p), sum, low);
      const __m256i f = _mm256_add_epi64(_mm256_load_si256(reinterpret_cast<const __m256i*>(x[0] + l)), reduced);
      // f 2^shift in two words; (f >> 1) >> (63 - shift) is f >> (64 - shift), 0 for shift = 0.
      _mm256_store_si256(reinterpret_cast<__m256i*>(x[0] + l), _mm256_sll_epi64(f, shift));
      _mm256_store_si256(reinterpret_cast<__m256i*>(f_high + l), _mm256_srl_epi64(_mm256_srli_epi64(f, 1), complement));
    }
    for (std::size_t l = 0; l < count; ++l) {
      U sum = (U{f_high[l]} << 64) | x[0][l];
      for (std::size_t j = 1; j < kPairs; ++j) sum += U{x[j][l]} * weight[j];
      w[chunk + l + 1] = RemNormalized(sum, m) >> m.shift;
    }
  }
}
}  // namespace

void CombineRowAvx2(std::uint64_t* const w, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                    const std::uint32_t* const c, std::uint32_t p) {
  // The ranges' ends, cut at last.
  const std::size_t end_a = Min(a, last), end_b = Min(n - a, last);
  const __m256i q = _mm256_set1_epi64x(p);
  // Position j = k - 1 of each range; each vector's words are read before it writes them.
  if (first == 0 && last > 0) w[0] = AddMod<std::uint64_t>(w[0], w[a], p);
  std::size_t j = first == 0 ? 1 : first;
  for (; j + 4 <= end_a; j += 4)
    StoreWords(w + j, AddMod(AddMod(LoadWords(w + j), LoadWords(w + a + j), q), LoadWide(c + j - 1), q));
  for (; j < end_a; ++j) w[j] = AddMod<std::uint64_t>(AddMod<std::uint64_t>(w[j], w[a + j], p), c[j - 1], p);
  for (; j + 4 <= end_b; j += 4) StoreWords(w + j, AddMod(LoadWords(w + a + j), LoadWide(c + j - 1), q));
  for (; j < end_b; ++j) w[j] = AddMod<std::uint64_t>(w[a + j], c[j - 1], p);
  for (; j + 4 <= last; j += 4) StoreWords(w + j, LoadWide(c + j - 1));
  for (; j < last; ++j) w[j] = c[j - 1];
}

void CombineDigitPairsAvx2(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                           const std::uint32_t* rows, std::size_t stride, const std::uint32_t* primes,
                           const std::uint64_t* weights, std::size_t k, const WordModulus& modulus) {
  WithPrimeCount(
      k, [&](auto count) { CombinePairs<count()>(s, n, a, first, last, rows, stride, primes, weights, modulus); });
}

}  // namespace solver::avx2
