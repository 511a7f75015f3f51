#pragma once
// montgomery_lanes.hpp's lane traits for eight 32-bit lanes (AVX2), for the files
// compiled with -mavx2 that instantiate its templates (ntt_avx2.cpp, leaves_avx2.cpp).
// Internal linkage, as the templates have.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace solver::montgomery_lanes {
namespace {

// The lane operations on eight 32-bit lanes.
struct Avx2 {
  using Vec = __m256i;
  static constexpr std::size_t kLanes = 8;
  static Vec Set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  static Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec Sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
  static Vec Min32(Vec a, Vec b) { return _mm256_min_epu32(a, b); }
  static Vec Add64(Vec a, Vec b) { return _mm256_add_epi64(a, b); }
  static Vec MulEven(Vec a, Vec b) { return _mm256_mul_epu32(a, b); }
  static Vec OddDown(Vec a) { return _mm256_srli_epi64(a, 32); }
  static Vec MulLow(Vec a, Vec b) { return _mm256_mullo_epi32(a, b); }
  static Vec BlendOdd(Vec even, Vec odd) { return _mm256_blend_epi32(even, odd, 0xAA); }
  static Vec Load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(std::uint32_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static bool AllZero(Vec a) { return _mm256_testz_si256(a, a); }
  static Vec RootPoints(const std::uint32_t* roots, Vec q) {
    const __m256i twice = _mm256_set_epi32(3, 3, 2, 2, 1, 1, 0, 0);
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(roots));
    const __m256i r = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(four), twice);
    return _mm256_blend_epi32(r, _mm256_sub_epi32(q, r), 0xAA);
  }
  // The first n < 8 words at p, zeros above, and v's first n lanes stored at p, neither
  // touching any word past them (garner_lanes.hpp).
  static Vec FirstMask(std::size_t n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  static Vec LoadFirst(const std::uint32_t* p, std::size_t n) {
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), FirstMask(n));
  }
  static void StoreFirst(std::uint32_t* p, std::size_t n, Vec v) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), FirstMask(n), v);
  }
};

}  // namespace
}  // namespace solver::montgomery_lanes
