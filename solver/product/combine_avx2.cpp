// CombineRow with four 64-bit words a vector (AVX2): the words are below p < 2^31, so
// their high halves are zero and each sum of two residues, below 2p < 2^32, is reduced
// in the 32-bit lanes as min(x, x - p) (x - p wraps above x when x < p), with p in the
// low lane of each word and 0 in the high, where both stay 0.
#include <immintrin.h>

#include "solver/product/combine_kernels.hpp"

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

}  // namespace solver::combine_kernels
