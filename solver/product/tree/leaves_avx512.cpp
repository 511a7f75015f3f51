// The leaves sixteen at a time with 32-bit lanes (AVX-512F), one leaf per lane
// (solver/product/tree/leaf_lanes_avx2.hpp): each group of eight turned into vectors of
// eight lanes as at AVX2, two groups side by side in the halves of sixteen; the avx512
// table's narrow_leaves (solver/product/kernels.hpp).
// GCC 12's avx512fintrin.h initialises its "undefined" vectors from themselves, which
// -Wmaybe-uninitialized (and, in sanitizer builds, -Wuninitialized) reports wherever
// such an intrinsic is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/transform/montgomery_lanes_avx512.hpp"
#include "solver/product/tree/leaf_lanes_avx2.hpp"
#include "solver/product/tree/leaves_kernels.hpp"

namespace solver::avx512 {
namespace {

using montgomery_lanes::Avx512;
using Lanes = montgomery_lanes::Lanes<Avx512>;
using Twiddle = montgomery_lanes::Twiddle<Avx512>;

// The leaves of kVectorLeafSize words from `leaves` on, in place: sixteen when `both`,
// else eight (the upper lanes then hold zeros, whose sums are never stored); r2 the
// Twiddle of 2^64 mod p; kLazy requires 4p < 2^32.
template <bool kLazy>
void SixteenLeaves(std::uint64_t* leaves, bool both, const Twiddle& r2, const Lanes& l) {
  constexpr std::size_t m = kVectorLeafSize;
  __m256i lower[m], upper[m];
  leaf_lanes::Gather(leaves, lower);
  if (both) {
    leaf_lanes::Gather(leaves + 8 * m, upper);
  } else {
    for (std::size_t i = 0; i < m; ++i) upper[i] = _mm256_setzero_si256();
  }
  __m512i x[m];
  for (std::size_t i = 0; i < m; ++i) x[i] = _mm512_inserti64x4(_mm512_castsi256_si512(lower[i]), upper[i], 1);
  leaf_lanes::SumsInLanes<Avx512, kLazy>(x, r2, l);
  for (std::size_t i = 0; i < m; ++i) {
    lower[i] = _mm512_castsi512_si256(x[i]);
    upper[i] = _mm512_extracti64x4_epi64(x[i], 1);
  }
  leaf_lanes::Scatter(lower, leaves);
  if (both) leaf_lanes::Scatter(upper, leaves + 8 * m);
}

}  // namespace

void NarrowLeavesAvx512(std::uint64_t* values, std::size_t count, const LeafModulus& m) {
  const Lanes l = montgomery_lanes::LanesOf<Avx512>(m.q, m.q_inv_neg);
  const Twiddle r2 = montgomery_lanes::Broadcast<Avx512>(m.r2);
  const bool lazy = m.q < (std::uint32_t{1} << 30);
  constexpr std::size_t group = 8 * kVectorLeafSize;
  for (std::size_t i = 0; i < count; i += 2 * group) {
    const bool both = count - i >= 2 * group;
    lazy ? SixteenLeaves<true>(values + i, both, r2, l) : SixteenLeaves<false>(values + i, both, r2, l);
  }
}

}  // namespace solver::avx512
