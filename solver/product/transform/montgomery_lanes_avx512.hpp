#pragma once
// montgomery_lanes.hpp's lane traits for sixteen 32-bit lanes (AVX-512F), with the
// permutations of ntt_permutation_tiles.hpp, for ntt_avx512.cpp, compiled with
// AVX-512F. Internal linkage, as the templates have.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace solver::montgomery_lanes {
namespace {

// The lane operations on sixteen 32-bit lanes.
struct Avx512 {
  using Vec = __m512i;
  static constexpr std::size_t kLanes = 16;
  static Vec Set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  static Vec Add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
  static Vec Sub32(Vec a, Vec b) { return _mm512_sub_epi32(a, b); }
  static Vec Min32(Vec a, Vec b) { return _mm512_min_epu32(a, b); }
  static Vec Add64(Vec a, Vec b) { return _mm512_add_epi64(a, b); }
  static Vec MulEven(Vec a, Vec b) { return _mm512_mul_epu32(a, b); }
  static Vec OddDown(Vec a) { return _mm512_srli_epi64(a, 32); }
  static Vec MulLow(Vec a, Vec b) { return _mm512_mullo_epi32(a, b); }
  static Vec BlendOdd(Vec even, Vec odd) { return _mm512_mask_blend_epi32(0xAAAA, even, odd); }
  static Vec Load(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
  static void Store(std::uint32_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  static bool AllZero(Vec a) { return _mm512_test_epi32_mask(a, a) == 0; }
  static Vec RootPoints(const std::uint32_t* roots, Vec q) {
    const __m512i twice = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(roots));
    const __m512i r = _mm512_permutexvar_epi32(twice, _mm512_castsi256_si512(eight));
    return _mm512_mask_sub_epi32(r, 0xAAAA, q, r);
  }
  // The permutation tiles' operations: lane i of v at index[i]; lane i of lo at index[i]
  // below 16, else of hi at index[i] - 16; the first n < 16 words at p, zeros above,
  // touching no word past them; and (garner_lanes.hpp) v's first n lanes stored at p, as
  // untouching.
  static Vec Permute(Vec index, Vec v) { return _mm512_permutexvar_epi32(index, v); }
  static Vec Permute2(Vec lo, Vec index, Vec hi) { return _mm512_permutex2var_epi32(lo, index, hi); }
  static Vec LoadFirst(const std::uint32_t* p, std::size_t n) {
    return _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << n) - 1), p);
  }
  static void StoreFirst(std::uint32_t* p, std::size_t n, Vec v) {
    _mm512_mask_storeu_epi32(p, static_cast<__mmask16>((1u << n) - 1), v);
  }
};

}  // namespace
}  // namespace solver::montgomery_lanes
