// The AVX2 inner loop of the large moduli, 2^62 < M <= 2^63. This file is compiled with
// AVX2 enabled and is entered only when cpu::LevelSupported(cpu::IsaLevel::kAvx2); it
// calls nothing but intrinsics, its own internal functions and the static ones of
// solver/fold/fold_lanes_avx2.hpp, so no function shared with other files gets an AVX2
// copy here.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "solver/fold/fold_kernels.hpp"
#include "solver/fold/fold_lanes_avx2.hpp"

namespace solver::fold_kernels {
namespace {

using fold_lanes::MagnitudeOf;
using fold_lanes::MulLowAdd;

// The lane constants of one row.
struct RowConstants {
  __m256i x;          // the value folded in
  __m256i x_high;     // x >> 32
  __m256i magnitude;  // M
};

// t rem m per lane for any t, with 2^62 < M <= 2^63. T = |t| <= 2^63 < 2M, so T mod M is
// T - M when T >= M, else T. T - M lies in [-2^63, 2^62), where the signed 64-bit word
// is exact, so its sign bit says T < M; then the sign of t.
[[gnu::always_inline]] inline __m256i Reduce(__m256i t, const RowConstants& k) {
  const __m256i t_is_negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), t);  // all ones when t < 0
  const __m256i magnitude_t = MagnitudeOf(t, t_is_negative);
  const __m256i less = _mm256_sub_epi64(magnitude_t, k.magnitude);
  const __m256i reduced = _mm256_castpd_si256(
      _mm256_blendv_pd(_mm256_castsi256_pd(less), _mm256_castsi256_pd(magnitude_t), _mm256_castsi256_pd(less)));
  return MagnitudeOf(reduced, t_is_negative);  // (r ^ s) - s is -r where s is all ones
}

// New entries a[j-3 ... j] from the old a[j-4 ... j].
[[gnu::always_inline]] inline __m256i FoldBlock(const std::int64_t* a, std::size_t j, const RowConstants& k) {
  const __m256i previous = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j - 4));
  const __m256i current = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j - 3));
  return Reduce(MulLowAdd(previous, k.x, k.x_high, current), k);
}

void Store(std::int64_t* a, std::size_t j, __m256i block) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + j - 3), block);
}

}  // namespace

std::size_t FoldRowLargeAvx2(std::int64_t* a, std::size_t top, std::int64_t x, const Barrett& b) {
  RowConstants k;
  k.x = _mm256_set1_epi64x(x);
  k.x_high = _mm256_srli_epi64(k.x, 32);
  k.magnitude = _mm256_set1_epi64x(static_cast<std::int64_t>(b.magnitude));
  std::size_t j = top;
  // Rounds go downwards and each reads only entries below the ones already written. A
  // round is two blocks of four, for the out-of-order core to overlap.
  for (; j >= 8; j -= 8) {
    const __m256i upper = FoldBlock(a, j, k);
    const __m256i lower = FoldBlock(a, j - 4, k);
    Store(a, j, upper);
    Store(a, j - 4, lower);
  }
  if (j >= 4) {
    Store(a, j, FoldBlock(a, j, k));
    j -= 4;
  }
  return j;
}

}  // namespace solver::fold_kernels
