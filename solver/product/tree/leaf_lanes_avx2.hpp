#pragma once
// The vector leaves' work in 32-bit lanes, one leaf per lane, for the files compiled
// with AVX2 or more (leaves_avx2.cpp, eight leaves a vector; leaves_avx512.cpp,
// sixteen): a group of eight leaves turned into kVectorLeafSize vectors of eight lanes
// and back, and the sums of the leaves in the lanes of any width (montgomery_lanes.hpp's
// arithmetic). Each value x of a leaf multiplies all its sums, so it is taken once to
// its Shoup factor (ShoupFactorOf) and each product costs four multiplies (MulLazy, in
// [0, 2p)); below 2^30 the sums stay below 2p between products. Internal linkage, so
// that each file keeps its own copy.
//
// A group's 8 x kVectorLeafSize words are transposed into kVectorLeafSize vectors, the
// i-th holding value i of each leaf: each chunk of four words of two leaves is packed
// into one vector as four pairs of 32-bit values, and the four such vectors of a chunk
// (leaves 0-1, 2-3, 4-5, 6-7) are a 4 x 4 matrix of 64-bit pairs, whose transpose holds
// one value of the eight leaves in lane order. The sums go back by the same transpose.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "solver/product/arithmetic/word_lanes_avx2.hpp"
#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/tree/leaves.hpp"

namespace solver::leaf_lanes {
namespace {

// x[i] = value i of each of the eight leaves of kVectorLeafSize words from `leaves` on,
// leaf j in lane j; the values below 2^32 (each word's high half is 0).
inline void Gather(const std::uint64_t* leaves, __m256i* x) {
  constexpr std::size_t m = kVectorLeafSize;
  static_assert(m % 4 == 0, "a leaf is whole chunks of four words");
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i r[4];
    for (std::size_t pair = 0; pair < 4; ++pair) {
      const std::uint64_t* even = leaves + 2 * pair * m + c;
      r[pair] = _mm256_blend_epi32(word_lanes::Load(even), _mm256_slli_epi64(word_lanes::Load(even + m), 32), 0xAA);
    }
    word_lanes::Transpose(r);
    for (std::size_t i = 0; i < 4; ++i) x[c + i] = r[i];
  }
}

// Gather's inverse: lane j of e[i] to word i of leaf j, as a word below 2^32.
inline void Scatter(const __m256i* e, std::uint64_t* leaves) {
  constexpr std::size_t m = kVectorLeafSize;
  const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i r[4] = {e[c], e[c + 1], e[c + 2], e[c + 3]};
    word_lanes::Transpose(r);
    for (std::size_t pair = 0; pair < 4; ++pair) {
      std::uint64_t* even = leaves + 2 * pair * m + c;
      word_lanes::Store(even, _mm256_and_si256(r[pair], low));
      word_lanes::Store(even + m, _mm256_srli_epi64(r[pair], 32));
    }
  }
}

// The leaves' arithmetic, lazy (kLazy, for 4p < 2^32: every value below 2p) or strict
// (below p). Product: a x mod p for a below the bound (below 2^32 is all MulLazy needs).
// Sum: e + v mod p for e, v below the bound, whose sum is below 4p or 2p.
template <typename V, bool kLazy>
inline typename V::Vec Product(typename V::Vec a, const montgomery_lanes::ShoupFactor<V>& f,
                               const montgomery_lanes::Lanes<V>& l) {
  if constexpr (kLazy) return montgomery_lanes::MulLazy(a, f, l);
  return montgomery_lanes::Reduce(montgomery_lanes::MulLazy(a, f, l), l);
}
template <typename V, bool kLazy>
inline typename V::Vec Sum(typename V::Vec e, typename V::Vec v, const montgomery_lanes::Lanes<V>& l) {
  if constexpr (kLazy) return montgomery_lanes::ReduceTwice(V::Add32(e, v), l);
  return montgomery_lanes::Reduce(V::Add32(e, v), l);
}

// In place, x[i] (value i of each lane's leaf, below p) to e_(i+1) of the lane's leaf
// mod p in [0, p), i < kVectorLeafSize; r2 the Twiddle of 2^64 mod p, kLazy requires
// 4p < 2^32. x[k - 1] holds e_k of the values so far once value i is folded in (below
// 2p with kLazy, else below p), brought to [0, p) at the end.
template <typename V, bool kLazy>
inline void SumsInLanes(typename V::Vec* x, const montgomery_lanes::Twiddle<V>& r2,
                        const montgomery_lanes::Lanes<V>& l) {
  constexpr std::size_t m = kVectorLeafSize;
  // Loops, not unrolled: fully unrolled, a 32-value leaf ran a quarter slower, its code
  // beyond the instruction cache.
  for (std::size_t i = 1; i < m; ++i) {
    const typename V::Vec value = x[i];
    const montgomery_lanes::ShoupFactor<V> f = montgomery_lanes::ShoupFactorOf(value, r2, l);
    x[i] = Product<V, kLazy>(x[i - 1], f, l);
#pragma GCC unroll 4
    for (std::size_t k = i - 1; k >= 1; --k) x[k] = Sum<V, kLazy>(x[k], Product<V, kLazy>(x[k - 1], f, l), l);
    x[0] = Sum<V, kLazy>(x[0], value, l);
  }
  if constexpr (kLazy)
    for (std::size_t k = 0; k < m; ++k) x[k] = montgomery_lanes::Reduce(x[k], l);
}

}  // namespace
}  // namespace solver::leaf_lanes
