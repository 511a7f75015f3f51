#pragma once
// The tiles of ntt_drivers.hpp by lane permutations, for lane traits V of 8 or 16 lanes
// with, beside montgomery_lanes.hpp's operations,
//   Permute(index, v)            lane i of v at index[i];
//   Permute2(lo, index, hi)      lane i of lo at index[i] < kLanes, else of hi at
//                                index[i] - kLanes;
//   LoadFirst(p, n)              the first n < kLanes words at p, zeros above, touching
//                                no word past them.
// A tile is 32 points in 32 / kLanes vectors, its five rounds h = 16 ... 1 in registers.
// Rounds with h >= kLanes pair whole vectors, a block's twiddle broadcast. Below, each
// two neighbouring vectors (a, b) hold 2 kLanes points in the places of the round of
// h-point halves: lane i of a holds point Low(h, i) of the two vectors and lane i of b
// the point h after it (h = kLanes is the points' own order), so that every lane pairs
// with its own lane; between rounds one two-source permutation per vector takes the
// points from one round's places to the next's, and lane i takes the twiddle spread[i]
// of the kLanes / h of its vectors' blocks. Two tiles run side by side, as each round
// waits on the one before. Portable C++ on the traits alone: AVX-512's tiles
// (ntt_avx512.cpp) and those of the tests' emulated lanes of either width.

#include <cstddef>
#include <cstdint>

#include "solver/product/transform/ntt_drivers.hpp"

namespace solver::ntt_drivers {
namespace {

template <typename V>
struct PermutationTiles {
  using Vec = typename V::Vec;
  static_assert(V::kLanes == 8 || V::kLanes == 16);
  static constexpr std::size_t kTile = 32;
  static constexpr std::size_t kMinLength = 32;
  static constexpr std::size_t kVectors = kTile / V::kLanes;
  static constexpr int kLogLanes = V::kLanes == 8 ? 3 : 4;
  // 2^15 points (128 KiB, in L2): on Zen 5 the splits at 2^13 ... 2^16 ran alike, 2^12
  // slower by up to 13 % (bench/README.md).
  static constexpr std::size_t kCacheWords = std::size_t{1} << 15;

  static constexpr std::size_t Low(std::size_t h, std::size_t i) { return i / h * 2 * h + i % h; }

  // The lanes of a vector pair's two permutations, for Permute2.
  struct Rearrange {
    std::uint32_t a[V::kLanes], b[V::kLanes];
  };

  // The permutation of a vector pair from the places of the round `from` to those of the
  // round `to` (kLanes: the points' own order).
  static constexpr Rearrange RearrangeOf(std::size_t from, std::size_t to) {
    auto place = [from](std::size_t e) {  // lane of point e: in a below kLanes, in b above
      const std::size_t block = e / (2 * from), i = e % (2 * from);
      return static_cast<std::uint32_t>(i < from ? block * from + i : V::kLanes + block * from + i - from);
    };
    Rearrange r{};
    for (std::size_t i = 0; i < V::kLanes; ++i) {
      r.a[i] = place(Low(to, i));
      r.b[i] = place(Low(to, i) + to);
    }
    return r;
  }

  // Constants of the compilation, so that no code runs before the CPU is known to have
  // the traits' instructions.
  struct Permutations {
    // Indexed by k = log2 h: forward[k] after the forward round h <= kLanes (to the
    // points' own order for h = 1), inverse[k] after the inverse round h < kLanes (to it
    // for 2h = kLanes); into_first before the first inverse round; spread[k] the
    // twiddles' lanes for the round h < kLanes.
    Rearrange forward[5], inverse[4], into_first;
    std::uint32_t spread[4][V::kLanes];
  };

  static constexpr Permutations PermutationsOf() {
    Permutations p{};
    for (int k = 0; k <= kLogLanes; ++k) {
      const std::size_t h = std::size_t{1} << k;
      p.forward[k] = RearrangeOf(h, k == 0 ? V::kLanes : h / 2);
    }
    for (int k = 0; k < kLogLanes; ++k) {
      const std::size_t h = std::size_t{1} << k;
      p.inverse[k] = RearrangeOf(h, 2 * h);
      for (std::size_t i = 0; i < V::kLanes; ++i) p.spread[k][i] = static_cast<std::uint32_t>(i / h);
    }
    p.into_first = RearrangeOf(V::kLanes, 1);
    return p;
  }
  static constexpr Permutations kPermutations = PermutationsOf();

  static void Permute(Vec& a, Vec& b, const Rearrange& r) {
    const Vec lo = a, hi = b;
    a = V::Permute2(lo, V::Load(r.a), hi);
    b = V::Permute2(lo, V::Load(r.b), hi);
  }

  // The butterflies of the round h = 2^k over the tile from point c of a block of `size`
  // points, the block first_block of its round, `roots` the direction's Montgomery
  // twiddles, v the tile's vectors in the places of round h; kLanes / h twiddles per
  // vector pair for h < kLanes (for h >= 2 a pair of lanes shares one, so its odd lane
  // needs no shift), one per block above.
  template <bool kForward, bool kLazy, int k>
  static void TileRound(Vec (&v)[kVectors], std::size_t c, std::size_t size, std::size_t first_block,
                        const std::uint32_t* roots, const Lanes<V>& l) {
    constexpr std::size_t h = std::size_t{1} << k;
    const std::uint32_t* twiddles = roots + first_block * (size / (2 * h)) + c / (2 * h);
    if constexpr (h >= V::kLanes) {
      constexpr std::size_t s = h / V::kLanes;  // the vectors from one half to the other
      for (std::size_t i = 0; i < kVectors; ++i)
        if (i % (2 * s) < s) Butterfly<kForward, kLazy>(v[i], v[i + s], Broadcast<V>(twiddles[i / (2 * s)]), l);
    } else {
      for (std::size_t i = 0; i < kVectors; i += 2) {
        const Vec r = V::Permute(V::Load(kPermutations.spread[k]),
                                 V::LoadFirst(twiddles + i * V::kLanes / (2 * h), V::kLanes / h));
        if constexpr (k == 0) {
          Butterfly<kForward, kLazy>(v[i], v[i + 1], PerLane<V>(r), l);
        } else {
          Butterfly<kForward, kLazy>(v[i], v[i + 1], Twiddle<V>{r, r}, l);
        }
      }
    }
  }

  // The rounds h = 2^k, 2^(k - 1), ..., 1 (forward) or 2^k, ..., 16 (inverse) of kTiles
  // tiles from point c, each followed by its permutation, the tiles side by side.
  template <bool kForward, bool kLazy, std::size_t kTiles, int k>
  static void TileRounds(Vec (&v)[kTiles][kVectors], std::size_t c, std::size_t size, std::size_t first_block,
                         const std::uint32_t* roots, const Lanes<V>& l) {
    for (std::size_t t = 0; t < kTiles; ++t) {
      TileRound<kForward, kLazy, k>(v[t], c + kTile * t, size, first_block, roots, l);
      if constexpr (kForward && k <= kLogLanes) {
        for (std::size_t i = 0; i < kVectors; i += 2) Permute(v[t][i], v[t][i + 1], kPermutations.forward[k]);
      } else if constexpr (!kForward && k < kLogLanes) {
        for (std::size_t i = 0; i < kVectors; i += 2) Permute(v[t][i], v[t][i + 1], kPermutations.inverse[k]);
      }
    }
    if constexpr (kForward && k > 0) TileRounds<kForward, kLazy, kTiles, k - 1>(v, c, size, first_block, roots, l);
    if constexpr (!kForward && k < 4) TileRounds<kForward, kLazy, kTiles, k + 1>(v, c, size, first_block, roots, l);
  }

  // The forward rounds h = 16 ... 1 of kTiles tiles from point c of a block of `size`
  // points, the results Finished.
  template <bool kLazy, std::size_t kTiles>
  static void ForwardTiles(std::uint32_t* x, std::size_t size, std::size_t first_block, const std::uint32_t* roots,
                           const Lanes<V>& l, std::size_t c) {
    Vec v[kTiles][kVectors];
    for (std::size_t t = 0; t < kTiles; ++t)
      for (std::size_t i = 0; i < kVectors; ++i) v[t][i] = V::Load(x + c + kTile * t + V::kLanes * i);
    TileRounds<true, kLazy, kTiles, 4>(v, c, size, first_block, roots, l);
    for (std::size_t t = 0; t < kTiles; ++t)
      for (std::size_t i = 0; i < kVectors; ++i) V::Store(x + c + kTile * t + V::kLanes * i, Finish<kLazy>(v[t][i], l));
  }

  // The inverse rounds h = 1 ... 16, as ForwardTiles, the points from `source`; the
  // results Finished when `finish`.
  template <bool kLazy, std::size_t kTiles, typename Source>
  static void InverseTiles(std::uint32_t* x, std::size_t size, std::size_t first_block, const std::uint32_t* roots,
                           const Lanes<V>& l, bool finish, const Source& source, std::size_t c) {
    Vec v[kTiles][kVectors];
    for (std::size_t t = 0; t < kTiles; ++t) {
      for (std::size_t i = 0; i < kVectors; ++i) v[t][i] = source.At(c + kTile * t + V::kLanes * i);
      for (std::size_t i = 0; i < kVectors; i += 2) Permute(v[t][i], v[t][i + 1], kPermutations.into_first);
    }
    TileRounds<false, kLazy, kTiles, 0>(v, c, size, first_block, roots, l);
    for (std::size_t t = 0; t < kTiles; ++t)
      for (std::size_t i = 0; i < kVectors; ++i) {
        const std::size_t at = c + kTile * t + V::kLanes * i;
        V::Store(x + at, finish ? Finish<kLazy>(v[t][i], l) : v[t][i]);
      }
  }

  template <bool kLazy>
  static void Forward(std::uint32_t* x, std::size_t size, std::size_t first_block, const Tables& t, const Lanes<V>& l,
                      const std::uint32_t* times) {
    if (size == kTile) {
      ForwardTiles<kLazy, 1>(x, size, first_block, t.roots, l, 0);
    } else {
      for (std::size_t c = 0; c < size; c += 2 * kTile) ForwardTiles<kLazy, 2>(x, size, first_block, t.roots, l, c);
    }
    // The product by `times` after the tiles, the block (at most kCacheWords points) still
    // in the caches: in the tiles' registers it was slower up to 2^16 points modulo primes
    // above 2^30, and up to 2^20 below (bench/README.md).
    if (times != nullptr)
      for (std::size_t i = 0; i < size; i += V::kLanes) V::Store(x + i, Mul(V::Load(x + i), V::Load(times + i), l));
  }

  template <bool kLazy, typename Source>
  static void Inverse(std::uint32_t* x, std::size_t size, std::size_t first_block, const Tables& t, const Lanes<V>& l,
                      bool finish, const Source& source) {
    if (size == kTile) return InverseTiles<kLazy, 1>(x, size, first_block, t.roots, l, finish, source, 0);
    for (std::size_t c = 0; c < size; c += 2 * kTile)
      InverseTiles<kLazy, 2>(x, size, first_block, t.roots, l, finish, source, c);
  }
};

}  // namespace
}  // namespace solver::ntt_drivers
