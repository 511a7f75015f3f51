// The leaves eight at a time with 32-bit lanes (AVX2), one leaf per lane; the avx2,
// fma and avx512 tables' narrow_leaves (solver/product/kernels.hpp). The arithmetic is
// montgomery_lanes.hpp's on eight lanes: each value x of a leaf multiplies all its
// sums, so it is taken once to its Shoup factor (ShoupFactorOf) and each product costs
// four multiplies (MulLazy, in [0, 2p)); below 2^30 the sums stay below 2p between
// products.
//
// A group's 8 x kVectorLeafSize words are transposed into kVectorLeafSize vectors, the
// i-th holding value i of each leaf: each chunk of four words of two leaves is packed
// into one vector as four pairs of 32-bit values, and the four such vectors of a chunk
// (leaves 0-1, 2-3, 4-5, 6-7) are a 4 x 4 matrix of 64-bit pairs, whose transpose holds
// one value of the eight leaves in lane order. The sums go back by the same transpose.
#include <immintrin.h>

#include <cstddef>

#include "solver/product/arithmetic/word_lanes_avx2.hpp"
#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/transform/montgomery_lanes_avx2.hpp"
#include "solver/product/tree/leaves_kernels.hpp"

namespace solver::avx2 {
namespace {

using montgomery_lanes::Avx2;
using Lanes = montgomery_lanes::Lanes<Avx2>;
using Twiddle = montgomery_lanes::Twiddle<Avx2>;
using Factor = montgomery_lanes::ShoupFactor<Avx2>;
using montgomery_lanes::MulLazy;
using montgomery_lanes::Reduce;
using montgomery_lanes::ReduceTwice;
using montgomery_lanes::ShoupFactorOf;
using word_lanes::Load;
using word_lanes::Store;
using word_lanes::Transpose;

// The leaves' arithmetic, lazy (kLazy, for 4p < 2^32: every value below 2p) or strict
// (below p). Product: a x mod p for a below the bound (below 2^32 is all MulLazy needs).
// Sum: e + v mod p for e, v below the bound, whose sum is below 4p or 2p.
template <bool kLazy>
inline __m256i Product(__m256i a, const Factor& f, const Lanes& l) {
  if constexpr (kLazy) return MulLazy(a, f, l);
  return Reduce(MulLazy(a, f, l), l);
}
template <bool kLazy>
inline __m256i Sum(__m256i e, __m256i v, const Lanes& l) {
  if constexpr (kLazy) return ReduceTwice(_mm256_add_epi32(e, v), l);
  return Reduce(_mm256_add_epi32(e, v), l);
}

// The eight leaves of kVectorLeafSize words from `leaves` on, in place, r2 the Twiddle
// of 2^64 mod p; kLazy requires 4p < 2^32.
template <bool kLazy>
void EightLeaves(std::uint64_t* leaves, const Twiddle& r2, const Lanes& l) {
  constexpr std::size_t m = kVectorLeafSize;
  static_assert(m % 4 == 0, "a leaf is whole chunks of four words");
  // x[i]: value i of leaf j in lane j, below p < 2^31, so each word's high half is 0.
  __m256i x[m];
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i r[4];
    for (std::size_t pair = 0; pair < 4; ++pair) {
      const std::uint64_t* even = leaves + 2 * pair * m + c;
      r[pair] = _mm256_blend_epi32(Load(even), _mm256_slli_epi64(Load(even + m), 32), 0xAA);
    }
    Transpose(r);
    for (std::size_t i = 0; i < 4; ++i) x[c + i] = r[i];
  }
  // e[k - 1] = e_k of the values so far, below 2p (kLazy) or p, brought to [0, p) at
  // the end.
  __m256i e[m];
  e[0] = x[0];
  // Loops, not unrolled: fully unrolled, a 32-value leaf ran a quarter slower, its code
  // beyond the instruction cache.
  for (std::size_t i = 1; i < m; ++i) {
    const Factor f = ShoupFactorOf(x[i], r2, l);
    e[i] = Product<kLazy>(e[i - 1], f, l);
#pragma GCC unroll 4
    for (std::size_t k = i - 1; k >= 1; --k) e[k] = Sum<kLazy>(e[k], Product<kLazy>(e[k - 1], f, l), l);
    e[0] = Sum<kLazy>(e[0], x[i], l);
  }
  if constexpr (kLazy)
    for (auto& sum : e) sum = Reduce(sum, l);
  const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i r[4] = {e[c], e[c + 1], e[c + 2], e[c + 3]};
    Transpose(r);
    for (std::size_t pair = 0; pair < 4; ++pair) {
      std::uint64_t* even = leaves + 2 * pair * m + c;
      Store(even, _mm256_and_si256(r[pair], low));
      Store(even + m, _mm256_srli_epi64(r[pair], 32));
    }
  }
}

}  // namespace

void NarrowLeavesAvx2(std::uint64_t* values, std::size_t count, const LeafModulus& m) {
  const Lanes l = montgomery_lanes::LanesOf<Avx2>(m.q, m.q_inv_neg);
  const Twiddle r2 = montgomery_lanes::Broadcast<Avx2>(m.r2);
  const bool lazy = m.q < (std::uint32_t{1} << 30);
  for (std::size_t i = 0; i < count; i += 8 * kVectorLeafSize)
    lazy ? EightLeaves<true>(values + i, r2, l) : EightLeaves<false>(values + i, r2, l);
}

}  // namespace solver::avx2
