#pragma once
// Four 64-bit words a vector (AVX2), loaded, stored and transposed, for the vector leaves
// (solver/product/tree/leaves_avx2.cpp, leaves_fma.cpp), which turn groups of leaves into
// vectors of one value of each leaf, and for the transforms' gathers of 32-bit points
// in 64-bit pairs (ntt_avx2.cpp). Included only by files compiled with -mavx2; the
// functions have internal linkage, so each such file keeps its own copy.

#include <immintrin.h>

#include <cstdint>

namespace solver::word_lanes {
namespace {

inline __m256i Load(const std::uint64_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(std::uint64_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The 4 x 4 transpose of the 64-bit elements of r[0, 4), in place.
inline void Transpose(__m256i (&r)[4]) {
  const __m256i t0 = _mm256_unpacklo_epi64(r[0], r[1]), t1 = _mm256_unpackhi_epi64(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi64(r[2], r[3]), t3 = _mm256_unpackhi_epi64(r[2], r[3]);
  r[0] = _mm256_permute2x128_si256(t0, t2, 0x20);
  r[1] = _mm256_permute2x128_si256(t1, t3, 0x20);
  r[2] = _mm256_permute2x128_si256(t0, t2, 0x31);
  r[3] = _mm256_permute2x128_si256(t1, t3, 0x31);
}

}  // namespace
}  // namespace solver::word_lanes
