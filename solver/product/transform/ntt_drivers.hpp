#pragma once
// The vector transforms of ntt.hpp written once over montgomery_lanes.hpp's lane traits V:
// the recursion over blocks, the rounds with one twiddle per block and the fused forms.
// Only the last rounds, those inside a tile of Tiles::kTile points, are left to a type
// Tiles of each vector width (AVX2's transposes in ntt_avx2.cpp, the permutations of
// ntt_permutation_tiles.hpp for AVX-512 and for the tests' emulated lanes), with
//   kTile                         points of a tile, a power of two >= 32 (so that every
//                                 round here, h >= kTile, has NttRoots' Shoup pairs);
//   kMinLength                    the least length it transforms, a power of two <= kTile;
//   kCacheWords                   the block size from which a segment runs its two top
//                                 rounds over the whole block and then its quarters;
//   Forward<kLazy>(x, size, first_block, tables, l, times)
//                                 the rounds h < kTile (all of them for size <= kTile) of
//                                 a block of size >= kMinLength points, the block
//                                 first_block of its round, lazy values in, results
//                                 Finished and multiplied by `times` unless it is null
//                                 (as they leave the registers, by FinishTimes, or in a
//                                 pass over the block while it is in the caches);
//   Inverse<kLazy>(x, size, first_block, tables, l, finish, source)
//                                 the inverse rounds h < kTile, the points read from
//                                 `source` (FromMemory or ProductAndSum), Finished when
//                                 `finish`.
// Portable C++ on the traits alone, no intrinsics: the files compiled for an instruction
// set instantiate it on their traits, and the tests on emulated lanes (tests/testing/
// emulated_lanes.hpp). Everything has internal linkage, as montgomery_lanes.hpp's.
// Every lazy round takes and gives Butterfly's ranges, so rounds chain in registers as
// they do through memory.

#include <cstddef>
#include <cstdint>

#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/transform/ntt_kernels.hpp"

namespace solver::ntt_drivers {
namespace {

using montgomery_lanes::Broadcast;
using montgomery_lanes::Butterfly;
using montgomery_lanes::Finish;
using montgomery_lanes::Lanes;
using montgomery_lanes::LanesOf;
using montgomery_lanes::LazyFits;
using montgomery_lanes::Mul;
using montgomery_lanes::One;
using montgomery_lanes::PairAt;
using montgomery_lanes::PerLane;
using montgomery_lanes::ProductAndSumAt;
using montgomery_lanes::ShoupOfMontgomeryFactor;
using montgomery_lanes::ShoupTwiddle;
using montgomery_lanes::Twiddle;
using ntt_kernels::RootsView;

// The tables of one direction: Montgomery's twiddles (NttRoots::roots or inverse_roots)
// and Shoup's pairs of the blocks of 64 points or more (shoup or inverse_shoup).
struct Tables {
  const std::uint32_t* roots;
  const std::uint32_t* pairs;
};

// log2 of a power of two x >= 1.
inline int Log2(std::size_t x) { return __builtin_ctzll(x); }

// Where an inverse's first pass takes its points, kLanes from each offset i (a multiple
// of kLanes): x itself (FromMemory), or PointwiseProductAndSum's products (ProductAndSum,
// which writes the sums as it goes); From(offset) the same for the points from offset on.
template <typename V>
struct FromMemory {
  const std::uint32_t* x;
  typename V::Vec At(std::size_t i) const { return V::Load(x + i); }
  FromMemory From(std::size_t offset) const { return {x + offset}; }
};

template <typename V>
struct ProductAndSum {
  const std::uint32_t *a, *b;
  std::uint32_t* sum;
  const std::uint32_t* roots;
  ShoupTwiddle<V> k_a, k_b;
  const Lanes<V>& l;
  typename V::Vec At(std::size_t i) const { return ProductAndSumAt(a, b, sum, roots, k_a, k_b, i, l); }
  ProductAndSum From(std::size_t offset) const {
    return {a + offset, b + offset, sum + offset, roots + offset / 2, k_a, k_b, l};
  }
};

template <typename Source>
inline constexpr bool kFromMemory = false;
template <typename V>
inline constexpr bool kFromMemory<FromMemory<V>> = true;

// A forward's last result x times the factor at `times` (null: none): Finish, or the
// product MontMul(Finish(x), y) of PointwiseProduct, taken from x unfinished, which is
// the same residue in [0, q): x < 4q and y < q, so x y < 4q q < q 2^32 when lazy (and
// x, y < q when strict), within Mul's bound.
template <bool kLazy, typename V>
inline typename V::Vec FinishTimes(typename V::Vec x, const std::uint32_t* times, const Lanes<V>& l) {
  return times == nullptr ? Finish<kLazy>(x, l) : Mul(x, V::Load(times), l);
}

// One round of the 2h-point blocks first, first + 1, ... of their round over `length`
// points, h >= 32, a block's halves kLanes at a time by Shoup's product with its
// twiddle, the pair first + j of `pairs` (the whole table) for block j; block 0, of
// twiddle 1, without the product. The results Finished when `finish`.
template <bool kForward, bool kLazy, typename V>
void Round(std::uint32_t* x, std::size_t length, std::size_t h, std::size_t first, const std::uint32_t* pairs,
           const Lanes<V>& l, bool finish) {
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    auto block = [&](const auto& r) {
      std::uint32_t* lo = x + 2 * h * j;
      std::uint32_t* hi = lo + h;
      for (std::size_t i = 0; i < h; i += V::kLanes) {
        typename V::Vec a = V::Load(lo + i), b = V::Load(hi + i);
        Butterfly<kForward, kLazy>(a, b, r, l);
        if (finish) {
          a = Finish<kLazy>(a, l);
          b = Finish<kLazy>(b, l);
        }
        V::Store(lo + i, a);
        V::Store(hi + i, b);
      }
    };
    const std::size_t b = first + j;
    b == 0 ? block(One{}) : block(PairAt<V>(pairs, b));
  }
}

// The rounds h and h / 2 of the 2h-point blocks first, first + 1, ... of their round
// over `length` points (h >= 64, so that both rounds take Shoup pairs from `pairs`, the
// whole table): each block's four quarters kLanes at a time, the round h with the
// block's twiddle, pair b, then the round h / 2 with its children's, 2b and 2b + 1 (in
// the inverse the other way round), so that each point is loaded and stored once for two
// rounds. Block 0, of twiddle 1 and first child 1, skips those products. The results
// Finished when `finish`.
template <bool kForward, bool kLazy, typename V>
void TwoRounds(std::uint32_t* x, std::size_t length, std::size_t h, std::size_t first, const std::uint32_t* pairs,
               const Lanes<V>& l, bool finish) {
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    auto block = [&](const auto& top, const auto& left, const ShoupTwiddle<V>& right) {
      std::uint32_t* p = x + 2 * h * j;
      for (std::size_t i = 0; i < h / 2; i += V::kLanes) {
        typename V::Vec a = V::Load(p + i), b = V::Load(p + h / 2 + i), c = V::Load(p + h + i),
                        d = V::Load(p + 3 * h / 2 + i);
        if constexpr (kForward) {
          Butterfly<kForward, kLazy>(a, c, top, l);
          Butterfly<kForward, kLazy>(b, d, top, l);
          Butterfly<kForward, kLazy>(a, b, left, l);
          Butterfly<kForward, kLazy>(c, d, right, l);
        } else {
          Butterfly<kForward, kLazy>(a, b, left, l);
          Butterfly<kForward, kLazy>(c, d, right, l);
          Butterfly<kForward, kLazy>(a, c, top, l);
          Butterfly<kForward, kLazy>(b, d, top, l);
        }
        if (finish) {
          a = Finish<kLazy>(a, l);
          b = Finish<kLazy>(b, l);
          c = Finish<kLazy>(c, l);
          d = Finish<kLazy>(d, l);
        }
        V::Store(p + i, a);
        V::Store(p + h / 2 + i, b);
        V::Store(p + h + i, c);
        V::Store(p + 3 * h / 2 + i, d);
      }
    };
    const std::size_t b = first + j;
    b == 0 ? block(One{}, One{}, PairAt<V>(pairs, 1))
           : block(PairAt<V>(pairs, b), PairAt<V>(pairs, 2 * b), PairAt<V>(pairs, 2 * b + 1));
  }
}

// The rounds of one block of `size` points (a power of two >= Tiles::kMinLength), the
// block first_block of its round. Above Tiles::kCacheWords points the two rounds at the
// top run over the whole block (TwoRounds) and its quarters follow one after the other,
// so that each quarter's later rounds stay in the caches; there the rounds h >= kTile
// run in turn, two at a time (the first, h = size / 2, alone when their number is odd),
// block j of the round of 2h-point blocks taking the twiddle of block
// first_block * size / 2h + j, and then the tiles' rounds. The forward's tiles multiply
// their results by `times` (aligned with x) unless it is null, before the block leaves
// the caches. The inverse runs the rounds in reverse, its first pass reading `source`,
// and Finishes the results in its last round when `finish` (the whole transform's last).
template <typename V, typename Tiles, bool kLazy>
void ForwardSegment(std::uint32_t* x, std::size_t size, std::size_t first_block, const Tables& t, const Lanes<V>& l,
                    const std::uint32_t* times) {
  static_assert(Tiles::kTile >= 32 && Tiles::kTile % V::kLanes == 0);
  if (size <= Tiles::kTile) return Tiles::template Forward<kLazy>(x, size, first_block, t, l, times);
  if (size > Tiles::kCacheWords) {
    TwoRounds<true, kLazy>(x, size, size / 2, first_block, t.pairs, l, false);
    for (std::size_t k = 0; k < 4; ++k)
      ForwardSegment<V, Tiles, kLazy>(x + k * (size / 4), size / 4, 4 * first_block + k, t, l,
                                      times == nullptr ? nullptr : times + k * (size / 4));
    return;
  }
  std::size_t h = size / 2;
  if ((Log2(size) - Log2(Tiles::kTile)) % 2 == 1) {  // an odd number of rounds with h >= kTile
    Round<true, kLazy>(x, size, h, first_block, t.pairs, l, false);
    h /= 2;
  }
  for (; h >= 2 * Tiles::kTile; h /= 4)
    TwoRounds<true, kLazy>(x, size, h, first_block * (size / (2 * h)), t.pairs, l, false);
  Tiles::template Forward<kLazy>(x, size, first_block, t, l, times);
}

template <typename V, typename Tiles, bool kLazy, typename Source>
void InverseSegment(std::uint32_t* x, std::size_t size, std::size_t first_block, const Tables& t, const Lanes<V>& l,
                    bool finish, const Source& source) {
  if (size <= Tiles::kTile) return Tiles::template Inverse<kLazy>(x, size, first_block, t, l, finish, source);
  if (size > Tiles::kCacheWords) {
    for (std::size_t k = 0; k < 4; ++k)
      InverseSegment<V, Tiles, kLazy>(x + k * (size / 4), size / 4, 4 * first_block + k, t, l, false,
                                      source.From(k * (size / 4)));
    TwoRounds<false, kLazy>(x, size, size / 2, first_block, t.pairs, l, finish);
    return;
  }
  Tiles::template Inverse<kLazy>(x, size, first_block, t, l, false, source);
  const bool odd = (Log2(size) - Log2(Tiles::kTile)) % 2 == 1;  // an odd number of rounds with h >= kTile
  for (std::size_t h = 2 * Tiles::kTile; h <= (odd ? size / 4 : size / 2); h *= 4)
    TwoRounds<false, kLazy>(x, size, h, first_block * (size / (2 * h)), t.pairs, l, finish && h == size / 2);
  if (odd)  // the last round alone
    Round<false, kLazy>(x, size, size / 2, first_block, t.pairs, l, finish);
}

// The entry points' bodies, for n a power of two, Tiles::kMinLength <= n <= 2 *
// (the roots' count), as ntt_kernels.hpp's ForwardAvx2 etc. state them.
template <typename V, typename Tiles>
void Forward(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block, const std::uint32_t* times) {
  const Lanes<V> l = LanesOf<V>(t.prime);
  const Tables tables{t.roots, t.shoup};
  if (LazyFits(t.prime)) return ForwardSegment<V, Tiles, true>(x, n, first_block, tables, l, times);
  ForwardSegment<V, Tiles, false>(x, n, first_block, tables, l, times);
}

template <typename V, typename Tiles>
void Inverse(const RootsView& t, std::uint32_t* x, std::size_t n) {
  const Lanes<V> l = LanesOf<V>(t.prime);
  const Tables tables{t.inverse_roots, t.inverse_shoup};
  if (LazyFits(t.prime)) return InverseSegment<V, Tiles, true>(x, n, 0, tables, l, true, FromMemory<V>{x});
  InverseSegment<V, Tiles, false>(x, n, 0, tables, l, true, FromMemory<V>{x});
}

// PointwiseProductAndSum's outputs i < the returned count, the largest multiple of
// kLanes up to n, by Shoup's products for the two constants (four multiplies each,
// where Montgomery's take six).
template <typename V>
std::size_t PointwiseAndSum(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                            std::size_t n, std::uint32_t k_a, std::uint32_t k_b) {
  const Lanes<V> l = LanesOf<V>(t.prime);
  const ShoupTwiddle<V> ka = ShoupOfMontgomeryFactor<V>(k_a, t.prime), kb = ShoupOfMontgomeryFactor<V>(k_b, t.prime);
  std::size_t i = 0;
  for (; i + V::kLanes <= n; i += V::kLanes) V::Store(a + i, ProductAndSumAt(a, b, sum, t.roots, ka, kb, i, l));
  return i;
}

// PointwiseAndSum then Inverse, the products taken and the sums written in the inverse's
// first pass, saving a pass over a. Above 2^30 the strict butterflies leave fewer
// registers free: the passes apart were as fast or faster there (bench/ntt_bench, AVX2).
template <typename V, typename Tiles>
void InverseOfProductAndSum(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                            std::size_t n, std::uint32_t k_a, std::uint32_t k_b) {
  if (!LazyFits(t.prime)) {
    PointwiseAndSum<V>(t, a, b, sum, n, k_a, k_b);  // all n: a multiple of kLanes
    return Inverse<V, Tiles>(t, a, n);
  }
  const Lanes<V> l = LanesOf<V>(t.prime);
  const ProductAndSum<V> source{
      a, b, sum, t.roots, ShoupOfMontgomeryFactor<V>(k_a, t.prime), ShoupOfMontgomeryFactor<V>(k_b, t.prime), l};
  InverseSegment<V, Tiles, true>(a, n, 0, Tables{t.inverse_roots, t.inverse_shoup}, l, true, source);
}

}  // namespace
}  // namespace solver::ntt_drivers
