#pragma once
// 64-bit lane arithmetic of the AVX2 fold kernels (solver/fold/fold_kernel_avx2.cpp,
// fold_kernel_fma.cpp). Included only by files compiled with -mavx2; the functions
// have internal linkage, so each such file keeps its own copy.

#include <immintrin.h>

namespace solver::fold_lanes {
namespace {

// v unchanged, computed here: the compiler may not fold it into later sums. Keeps
// the order of additions chosen by the callers, which puts the long-latency terms last.
[[gnu::always_inline]] inline __m256i Settled(__m256i v) {
  __asm__("" : "+x"(v));
  return v;
}

// a * b + addend mod 2^64 per lane; b_high holds b >> 32. AVX2 multiplies only 32 x 32 -> 64
// bits, and the high-by-high part falls out of the low 64 bits. The low product and
// the addend go first so that the shifted cross term comes last in the chain.
[[gnu::always_inline]] inline __m256i MulLowAdd(__m256i a, __m256i b, __m256i b_high, __m256i addend) {
  const __m256i low = Settled(_mm256_add_epi64(_mm256_mul_epu32(a, b), addend));
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b), _mm256_mul_epu32(a, b_high));
  return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// |v| as an unsigned value per lane (INT64_MIN gives 2^63), with sign all ones where v < 0.
[[gnu::always_inline]] inline __m256i MagnitudeOf(__m256i v, __m256i sign) {
  return _mm256_sub_epi64(_mm256_xor_si256(v, sign), sign);
}

}  // namespace
}  // namespace solver::fold_lanes
