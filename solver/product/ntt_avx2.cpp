// The transforms with eight 32-bit lanes (AVX2); entered only when
// KernelSupported(NttKernel::kAvx2), and DigitResidues also for NttKernel::kAvx512. The
// arithmetic is montgomery_lanes.hpp's on eight lanes (Avx2): Montgomery products, lazy
// butterflies modulo primes below 2^30, and no product where a block's twiddle is 1.
// Each pass over memory runs several rounds on values held in registers: the rounds
// with h >= 64 two at a time (TwoRounds, a block's four quarters eight lanes at a time,
// by Shoup's product with one twiddle per block), the six with h <= 32 on each 64
// points (SixRounds), and the five of a 32-point transform at once (FiveRounds); the
// rounds with h < 8 on vectors that a transpose has made of one point of each of
// eight (or four) blocks, with a twiddle per lane. A round alone (Round) is left for
// an odd number of rounds with h >= 64 and for transforms of 16 points, whose rounds
// with h < 8 take the 16 points at once, gathering the halves of the 16 / 2h blocks
// into two vectors, lanes 0-3 from the first eight points and lanes 4-7 from the last
// eight (Shuffle).
// Every lazy round takes and gives Butterfly's ranges, so rounds chain in registers
// as they do through memory.
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <type_traits>

#include "solver/product/montgomery_lanes.hpp"
#include "solver/product/montgomery_lanes_avx2.hpp"
#include "solver/product/ntt_kernels.hpp"
#include "solver/product/word_lanes_avx2.hpp"

namespace solver::ntt_kernels {
namespace {

using montgomery_lanes::Avx2;
using Lanes = montgomery_lanes::Lanes<Avx2>;
using Twiddle = montgomery_lanes::Twiddle<Avx2>;
using ShoupTwiddle = montgomery_lanes::ShoupTwiddle<Avx2>;
using montgomery_lanes::Add;
using montgomery_lanes::Broadcast;
using montgomery_lanes::Butterfly;
using montgomery_lanes::ButterflyByOne;
using montgomery_lanes::DigitOf;
using montgomery_lanes::Finish;
using montgomery_lanes::HornerStep;
using montgomery_lanes::LanesOf;
using montgomery_lanes::LazyFits;
using montgomery_lanes::Mul;
using montgomery_lanes::One;
using montgomery_lanes::PairAt;
using montgomery_lanes::PerLane;
using montgomery_lanes::ProductAndSumAt;
using montgomery_lanes::Reduce;
using montgomery_lanes::ReduceTwice;
using montgomery_lanes::ShoupOfMontgomeryFactor;
using montgomery_lanes::WordValues;

inline __m256i Load(const std::uint32_t* p) { return Avx2::Load(p); }
inline void Store(std::uint32_t* p, __m256i v) { Avx2::Store(p, v); }

// The round of 2h-point blocks, h = 1, 2, 4 (index log2 h), on 16 points in two
// vectors: lane i of lo takes element `low[i]` and lane i of hi element `high[i]` of
// its source vector (lanes 0-3 of the first, 4-7 of the second), so that lo and hi hold
// the halves of the 16 / 2h blocks; `spread` gives each lane its block's twiddle from
// the 8 / h that `load` masks in; for each output vector, `back_*` gives each element's
// lane in lo or hi and `from_high_*` marks those taken from hi.
struct Shuffle {
  __m256i low, high, back_first, back_second, from_high_first, from_high_second, spread, load;
};

Shuffle ShuffleOf(std::size_t h) {
  std::array<int, 8> low{}, high{}, back_first{}, back_second{}, first{}, second{}, spread{}, load{};
  for (std::size_t i = 0; i < 8; ++i) {
    low[i] = static_cast<int>((i / h * 2 * h + i % h) % 8);
    high[i] = static_cast<int>((i / h * 2 * h + i % h + h) % 8);
    spread[i] = static_cast<int>(i / h);
    load[i] = i < 8 / h ? -1 : 0;
  }
  for (std::size_t e = 0; e < 16; ++e) {
    const std::size_t block = e / (2 * h), i = e % (2 * h);
    (e < 8 ? back_first[e] : back_second[e - 8]) = static_cast<int>(block * h + (i < h ? i : i - h));
    (e < 8 ? first[e] : second[e - 8]) = i < h ? 0 : -1;
  }
  auto vec = [](const std::array<int, 8>& a) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.data())); };
  return {vec(low), vec(high), vec(back_first), vec(back_second), vec(first), vec(second), vec(spread), vec(load)};
}

const std::array<Shuffle, 3>& Shuffles() {
  static const std::array<Shuffle, 3> shuffles = {ShuffleOf(1), ShuffleOf(2), ShuffleOf(4)};
  return shuffles;
}

// Where a pass takes its points, eight from each offset i (a multiple of 8): x itself
// (FromMemory), or in the inverse's first pass PointwiseProductAndSum's products
// (ProductAndSum, which writes the sums as it goes); From(offset) the same for the
// points from offset on.
struct FromMemory {
  const std::uint32_t* x;
  __m256i At(std::size_t i) const { return Load(x + i); }
  FromMemory From(std::size_t offset) const { return {x + offset}; }
};

struct ProductAndSum {
  const std::uint32_t *a, *b;
  std::uint32_t* sum;
  const std::uint32_t* roots;
  ShoupTwiddle k_a, k_b;
  const Lanes& l;
  __m256i At(std::size_t i) const { return ProductAndSumAt(a, b, sum, roots, k_a, k_b, i, l); }
  ProductAndSum From(std::size_t offset) const {
    return {a + offset, b + offset, sum + offset, roots + offset / 2, k_a, k_b, l};
  }
};

// Lanes 0-3 of x's permutation and 4-7 of y's.
inline __m256i Gather(__m256i x, __m256i y, __m256i index) {
  return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, index), _mm256_permutevar8x32_epi32(y, index), 0xF0);
}

// A forward's last result x times the factor at `times` (null: none): Finish, or the
// product MontMul(Finish(x), y) of PointwiseProduct, taken from x unfinished, which is
// the same residue in [0, q): x < 4q and y < q, so x y < 4q q < q 2^32 when lazy (and
// x, y < q when strict), within Mul's bound.
template <bool kLazy>
inline __m256i FinishTimes(__m256i x, const std::uint32_t* times, const Lanes& l) {
  return times == nullptr ? Finish<kLazy>(x, l) : Mul(x, Load(times), l);
}

// One round of 2h-point blocks, twiddles[j] for block j, over `length` points: for
// h >= 8 a block's halves eight lanes at a time with one twiddle (for h >= 32 by
// Shoup's product from the pair j of `pairs`, the same twiddle's), a block whose
// twiddle is `one` (1 in Montgomery form) without the product; for h < 8 (in
// transforms of 16 points) 16 points at a time through the Shuffle of h. The results
// Finished when `finish` (the transform's last round).
template <bool kForward, bool kLazy>
void Round(std::uint32_t* x, std::size_t length, std::size_t h, const std::uint32_t* twiddles,
           const std::uint32_t* pairs, std::uint32_t one, const Lanes& l, bool finish) {
  if (h >= 8) {
    for (std::size_t j = 0; j < length / (2 * h); ++j) {
      const bool by_one = twiddles[j] == one;
      auto block = [&](const auto& r) {
        std::uint32_t* lo = x + 2 * h * j;
        std::uint32_t* hi = lo + h;
        for (std::size_t i = 0; i < h; i += 8) {
          __m256i a = Load(lo + i), b = Load(hi + i);
          by_one ? ButterflyByOne<kForward, kLazy>(a, b, l) : Butterfly<kForward, kLazy>(a, b, r, l);
          if (finish) {
            a = Finish<kLazy>(a, l);
            b = Finish<kLazy>(b, l);
          }
          Store(lo + i, a);
          Store(hi + i, b);
        }
      };
      h >= 32 ? block(PairAt<Avx2>(pairs, j)) : block(Broadcast<Avx2>(twiddles[j]));
    }
    return;
  }
  const Shuffle& s = Shuffles()[static_cast<std::size_t>(__builtin_ctzll(h))];
  for (std::size_t c = 0; c < length; c += 16) {
    const __m256i first = Load(x + c), second = Load(x + c + 8);
    __m256i lo = Gather(first, second, s.low), hi = Gather(first, second, s.high);
    const auto* w = reinterpret_cast<const int*>(twiddles + (c >> std::countr_zero(2 * h)));
    Butterfly<kForward, kLazy>(
        lo, hi, PerLane<Avx2>(_mm256_permutevar8x32_epi32(_mm256_maskload_epi32(w, s.load), s.spread)), l);
    if (finish) {
      lo = Finish<kLazy>(lo, l);
      hi = Finish<kLazy>(hi, l);
    }
    // Elements 0-7 come from lanes 0-3 of lo and hi, elements 8-15 from lanes 4-7.
    auto back = [&](__m256i index, __m256i from_high) {
      return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, index), _mm256_permutevar8x32_epi32(hi, index),
                                from_high);
    };
    Store(x + c, back(s.back_first, s.from_high_first));
    Store(x + c + 8, back(s.back_second, s.from_high_second));
  }
}

// v[i] <- lane i of every v[j], as lane j: the 8 x 8 transpose, its own inverse.
inline void Transpose(__m256i (&v)[8]) {
  __m256i t[8], u[8];
  for (std::size_t i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(v[i], v[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(v[i], v[i + 1]);
  }
  for (std::size_t i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    v[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    v[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// The evens of 16 words in out[0], the odds in out[1].
inline void Deinterleave(const std::uint32_t* p, __m256i (&out)[2]) {
  const __m256 a = _mm256_castsi256_ps(Load(p)), b = _mm256_castsi256_ps(Load(p + 8));
  auto ordered = [](__m256 v) { return _mm256_permute4x64_epi64(_mm256_castps_si256(v), 0xD8); };
  out[0] = ordered(_mm256_shuffle_ps(a, b, 0x88));
  out[1] = ordered(_mm256_shuffle_ps(a, b, 0xDD));
}

// The words 4b + s of 32 in lane b of out[s] (b < 8, s < 4).
inline void EveryFourth(const std::uint32_t* p, __m256i (&out)[4]) {
  const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (std::size_t i = 0; i < 4; ++i) out[i] = _mm256_permutevar8x32_epi32(Load(p + 8 * i), pairs);
  // Vector i now holds words 8i + s and 8i + 4 + s as its 64-bit element s; the 4 x 4
  // transpose of those elements gathers each s.
  word_lanes::Transpose(out);
}

// The rounds h = 32, 16, 8, 4, 2, 1 (forward) or 1, 2, ..., 32 (inverse) over `length`
// points, a multiple of 64, with twiddles[k] the twiddles of the round h = 32 >> k as
// Round takes them and pairs32 the Shoup pairs of h = 32; all in registers, so each
// point is loaded and stored once for six rounds. Each 64 points are eight vectors,
// the rows of eight points: the rounds h >= 8 pair whole rows (h = 32 the rows i and
// i + 4, h = 16 the rows i and i + 2 of each half, h = 8 neighbours), a block's twiddle
// broadcast; transposed as an 8 x 8 matrix, lane b holds row b, a block of eight
// points, and the rounds h < 8 pair whole vectors too (h = 4 the points i and i + 4,
// h = 2 the points i and i + 2 of each half, h = 1 neighbours), a twiddle per lane.
// The results are Finished when `finish`, always in the forward (its last rounds),
// and there multiplied by `times` (aligned with x) unless it is null (FinishTimes).
// The points read from `source` (FromMemory: x itself).
template <bool kForward, bool kLazy, typename Source>
void SixRounds(std::uint32_t* x, std::size_t length, const std::uint32_t* const (&twiddles)[6],
               const std::uint32_t* pairs32, const Lanes& l, bool finish, const std::uint32_t* times,
               const Source& source) {
  const std::uint32_t *tw16 = twiddles[1], *tw8 = twiddles[2], *tw4 = twiddles[3], *tw2 = twiddles[4],
                      *tw1 = twiddles[5];
  for (std::size_t c = 0; c < length; c += 64) {
    __m256i v[8];
    for (std::size_t i = 0; i < 8; ++i) v[i] = source.At(c + 8 * i);
    auto round32 = [&] {
      const ShoupTwiddle r = PairAt<Avx2>(pairs32, c / 64);
      for (std::size_t i = 0; i < 4; ++i) Butterfly<kForward, kLazy>(v[i], v[i + 4], r, l);
    };
    auto round16 = [&] {
      for (std::size_t i : {0, 1, 4, 5})
        Butterfly<kForward, kLazy>(v[i], v[i + 2], Broadcast<Avx2>(tw16[c / 32 + i / 4]), l);
    };
    auto round8 = [&] {
      for (std::size_t i = 0; i < 8; i += 2)
        Butterfly<kForward, kLazy>(v[i], v[i + 1], Broadcast<Avx2>(tw8[c / 16 + i / 2]), l);
    };
    auto columns = [&] {
      Transpose(v);
      const Twiddle r4 = PerLane<Avx2>(Load(tw4 + c / 8));
      __m256i w2[2], w1[4];
      Deinterleave(tw2 + c / 4, w2);
      EveryFourth(tw1 + c / 2, w1);
      const Twiddle r2[2] = {PerLane<Avx2>(w2[0]), PerLane<Avx2>(w2[1])};
      const Twiddle r1[4] = {PerLane<Avx2>(w1[0]), PerLane<Avx2>(w1[1]), PerLane<Avx2>(w1[2]), PerLane<Avx2>(w1[3])};
      if constexpr (kForward) {
        for (std::size_t i = 0; i < 4; ++i) Butterfly<kForward, kLazy>(v[i], v[i + 4], r4, l);
        for (std::size_t i : {0, 1, 4, 5}) Butterfly<kForward, kLazy>(v[i], v[i + 2], r2[i / 4], l);
        for (std::size_t i = 0; i < 8; i += 2) Butterfly<kForward, kLazy>(v[i], v[i + 1], r1[i / 2], l);
      } else {
        for (std::size_t i = 0; i < 8; i += 2) Butterfly<kForward, kLazy>(v[i], v[i + 1], r1[i / 2], l);
        for (std::size_t i : {0, 1, 4, 5}) Butterfly<kForward, kLazy>(v[i], v[i + 2], r2[i / 4], l);
        for (std::size_t i = 0; i < 4; ++i) Butterfly<kForward, kLazy>(v[i], v[i + 4], r4, l);
      }
      Transpose(v);
    };
    if constexpr (kForward) {
      round32();
      round16();
      round8();
      columns();
    } else {
      columns();
      round8();
      round16();
      round32();
    }
    if (finish)
      for (std::size_t i = 0; i < 8; ++i)
        v[i] = FinishTimes<kLazy>(v[i], times == nullptr ? nullptr : times + c + 8 * i, l);
    for (std::size_t i = 0; i < 8; ++i) Store(x + c + 8 * i, v[i]);
  }
}

// The 4 x 4 transposes of the low and of the high halves of v[0..3]: lane i of v[k]
// to lane k of v[i] in the low half, lane 4 + i to lane 4 + k in the high; its own
// inverse.
inline void TransposeHalves(__m256i (&v)[4]) {
  const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpackhi_epi32(v[0], v[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
  v[0] = _mm256_unpacklo_epi64(t0, t2);
  v[1] = _mm256_unpackhi_epi64(t0, t2);
  v[2] = _mm256_unpacklo_epi64(t1, t3);
  v[3] = _mm256_unpackhi_epi64(t1, t3);
}

// The five rounds of a transform of 32 points (forward h = 16 ... 1, inverse the
// reverse), twiddles[k] those of the round h = 16 >> k as Round takes them, in four
// vectors. The rows of eight points pair whole for h = 16 and 8; for h = 4 the row
// pairs (0, 1) and (2, 3) are regrouped by halves, [low 0, low 1] with [high 0, high 1],
// so that lane i pairs with lane i as well, four lanes per block; then the groups of
// four points that the halves hold (in the lanes' order, groups 0, 1, 4, 5 in the low
// halves of the four vectors and 2, 3, 6, 7 in the high) are transposed within each
// half, so that for h = 2 and h = 1 the four points of group g are lane g's of the
// four vectors. The results Finished when `finish`, always in the forward, and there
// multiplied by `times` (aligned with x) unless it is null (FinishTimes).
template <bool kForward, bool kLazy>
void FiveRounds(std::uint32_t* x, const std::uint32_t* const (&twiddles)[5], const Lanes& l, bool finish,
                const std::uint32_t* times) {
  __m256i v[4];
  for (std::size_t i = 0; i < 4; ++i) v[i] = Load(x + 8 * i);
  auto round16 = [&] {
    const Twiddle r = Broadcast<Avx2>(twiddles[0][0]);
    Butterfly<kForward, kLazy>(v[0], v[2], r, l);
    Butterfly<kForward, kLazy>(v[1], v[3], r, l);
  };
  auto round8 = [&] {
    Butterfly<kForward, kLazy>(v[0], v[1], Broadcast<Avx2>(twiddles[1][0]), l);
    Butterfly<kForward, kLazy>(v[2], v[3], Broadcast<Avx2>(twiddles[1][1]), l);
  };
  auto regroup = [&] {  // its own inverse
    for (std::size_t i = 0; i < 4; i += 2) {
      const __m256i low = _mm256_permute2x128_si256(v[i], v[i + 1], 0x20);
      v[i + 1] = _mm256_permute2x128_si256(v[i], v[i + 1], 0x31);
      v[i] = low;
    }
  };
  // Lane g of groups[k]: the twiddles of the blocks that group g's lanes are in.
  const __m256i tw4 = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(twiddles[2])));
  const Twiddle r4[2] = {PerLane<Avx2>(_mm256_permutevar8x32_epi32(tw4, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1))),
                         PerLane<Avx2>(_mm256_permutevar8x32_epi32(tw4, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3)))};
  // Group g = 0, 1, 4, 5, 2, 3, 6, 7 in the lanes, and the blocks 2g and 2g + 1 of h = 1.
  const Twiddle r2 = PerLane<Avx2>(_mm256_permute4x64_epi64(Load(twiddles[3]), 0xD8));
  const __m256 tw1_low = _mm256_castsi256_ps(Load(twiddles[4])), tw1_high = _mm256_castsi256_ps(Load(twiddles[4] + 8));
  const Twiddle r1[2] = {PerLane<Avx2>(_mm256_castps_si256(_mm256_shuffle_ps(tw1_low, tw1_high, 0x88))),
                         PerLane<Avx2>(_mm256_castps_si256(_mm256_shuffle_ps(tw1_low, tw1_high, 0xDD)))};
  auto round4 = [&] {
    Butterfly<kForward, kLazy>(v[0], v[1], r4[0], l);
    Butterfly<kForward, kLazy>(v[2], v[3], r4[1], l);
  };
  auto round2 = [&] {
    Butterfly<kForward, kLazy>(v[0], v[2], r2, l);
    Butterfly<kForward, kLazy>(v[1], v[3], r2, l);
  };
  auto round1 = [&] {
    Butterfly<kForward, kLazy>(v[0], v[1], r1[0], l);
    Butterfly<kForward, kLazy>(v[2], v[3], r1[1], l);
  };
  if constexpr (kForward) {
    round16();
    round8();
    regroup();
    round4();
    TransposeHalves(v);
    round2();
    round1();
    TransposeHalves(v);
    regroup();
  } else {
    regroup();
    TransposeHalves(v);
    round1();
    round2();
    TransposeHalves(v);
    round4();
    regroup();
    round8();
    round16();
  }
  if (finish)
    for (std::size_t i = 0; i < 4; ++i) v[i] = FinishTimes<kLazy>(v[i], times == nullptr ? nullptr : times + 8 * i, l);
  for (std::size_t i = 0; i < 4; ++i) Store(x + 8 * i, v[i]);
}

// The rounds h and h / 2 of the 2h-point blocks first, first + 1, ... of their round
// over `length` points (h >= 64, so that both rounds take Shoup pairs from `pairs`, the
// whole table): each block's four quarters eight lanes at a time, the round h with
// the block's twiddle, pair b, then the round h / 2 with its children's, 2b and
// 2b + 1 (in the inverse the other way round), so that each point is loaded and
// stored once for two rounds. Block 0, of twiddle 1 and first child 1, skips those
// products. The results Finished when `finish`.
template <bool kForward, bool kLazy>
void TwoRounds(std::uint32_t* x, std::size_t length, std::size_t h, std::size_t first, const std::uint32_t* pairs,
               const Lanes& l, bool finish) {
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    auto block = [&](const auto& top, const auto& left, const ShoupTwiddle& right) {
      std::uint32_t* p = x + 2 * h * j;
      for (std::size_t i = 0; i < h / 2; i += 8) {
        __m256i a = Load(p + i), b = Load(p + h / 2 + i), c = Load(p + h + i), d = Load(p + 3 * h / 2 + i);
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
        Store(p + i, a);
        Store(p + h / 2 + i, b);
        Store(p + h + i, c);
        Store(p + 3 * h / 2 + i, d);
      }
    };
    const std::size_t b = first + j;
    b == 0 ? block(One{}, One{}, PairAt<Avx2>(pairs, 1))
           : block(PairAt<Avx2>(pairs, b), PairAt<Avx2>(pairs, 2 * b), PairAt<Avx2>(pairs, 2 * b + 1));
  }
}

// The rounds of one block of `size` points, the block first_block of its round.
// Above kCacheWords points (16 KiB, half of the L1 data cache) the two rounds at the
// top run over the whole block (TwoRounds) and its quarters follow one after the
// other, so that each quarter's later rounds stay in the caches, those of at most
// kCacheWords points in L1; there the rounds run in turn, two at a time for h >= 64
// (the first, h = size / 2, alone when their number is odd) and the six with h <= 32
// by SixRounds, block j of the round of 2h-point blocks taking the twiddle of block
// first_block * size / 2h + j. Transforms of 32 points run FiveRounds, of 16 Round
// alone. The forward's last rounds multiply their results by `times` (aligned with x)
// unless it is null, tile by tile as they leave the registers. The inverse runs the
// rounds in reverse, Finishing the results in its last round when `finish` (the whole
// transform's last).
constexpr std::size_t kCacheWords = std::size_t{1} << 12;

template <bool kLazy>
void ForwardSegment(std::uint32_t* x, std::size_t size, std::size_t first_block, const NttRoots& t, const Lanes& l,
                    const std::uint32_t* times) {
  auto twiddles = [&](std::size_t h) { return t.roots.data() + first_block * (size / (2 * h)); };
  if (size == 32)
    return FiveRounds<true, kLazy>(x, {twiddles(16), twiddles(8), twiddles(4), twiddles(2), twiddles(1)}, l, true,
                                   times);
  if (size < 64) {
    for (std::size_t h = size / 2; h >= 1; h /= 2)
      Round<true, kLazy>(x, size, h, twiddles(h), nullptr, t.prime.r_mod, l, h == 1);
    if (times != nullptr)  // the rounds' outputs leave their lanes' order: the product after
      for (std::size_t i = 0; i < size; i += 8) Store(x + i, Mul(Load(x + i), Load(times + i), l));
    return;
  }
  if (size > kCacheWords) {
    TwoRounds<true, kLazy>(x, size, size / 2, first_block, t.shoup.data(), l, false);
    for (std::size_t k = 0; k < 4; ++k)
      ForwardSegment<kLazy>(x + k * (size / 4), size / 4, 4 * first_block + k, t, l,
                            times == nullptr ? nullptr : times + k * (size / 4));
    return;
  }
  std::size_t h = size / 2;
  if (std::countr_zero(size) % 2 == 1) {  // an odd number of rounds with h >= 64
    Round<true, kLazy>(x, size, h, twiddles(h), t.shoup.data() + 2 * first_block, t.prime.r_mod, l, false);
    h /= 2;
  }
  for (; h >= 128; h /= 4) TwoRounds<true, kLazy>(x, size, h, first_block * (size / (2 * h)), t.shoup.data(), l, false);
  SixRounds<true, kLazy>(x, size, {twiddles(32), twiddles(16), twiddles(8), twiddles(4), twiddles(2), twiddles(1)},
                         t.shoup.data() + 2 * first_block * (size / 64), l, true, times, FromMemory{x});
}

template <bool kLazy, typename Source>
void InverseSegment(std::uint32_t* x, std::size_t size, std::size_t first_block, const NttRoots& t, const Lanes& l,
                    bool finish, const Source& source) {
  auto twiddles = [&](std::size_t h) { return t.inverse_roots.data() + first_block * (size / (2 * h)); };
  if (size < 64 && !std::is_same_v<Source, FromMemory>)  // no pass to save: the points first
    for (std::size_t i = 0; i < size; i += 8) Store(x + i, source.At(i));
  if (size == 32)
    return FiveRounds<false, kLazy>(x, {twiddles(16), twiddles(8), twiddles(4), twiddles(2), twiddles(1)}, l, finish,
                                    nullptr);
  if (size < 64) {
    for (std::size_t h = 1; h < size; h *= 2)
      Round<false, kLazy>(x, size, h, twiddles(h), nullptr, t.prime.r_mod, l, finish && 2 * h == size);
    return;
  }
  if (size > kCacheWords) {
    for (std::size_t k = 0; k < 4; ++k)
      InverseSegment<kLazy>(x + k * (size / 4), size / 4, 4 * first_block + k, t, l, false, source.From(k * (size / 4)));
    TwoRounds<false, kLazy>(x, size, size / 2, first_block, t.inverse_shoup.data(), l, finish);
    return;
  }
  SixRounds<false, kLazy>(x, size, {twiddles(32), twiddles(16), twiddles(8), twiddles(4), twiddles(2), twiddles(1)},
                          t.inverse_shoup.data() + 2 * first_block * (size / 64), l, finish && size == 64, nullptr,
                          source);
  const bool odd = std::countr_zero(size) % 2 == 1;  // an odd number of rounds with h >= 64
  for (std::size_t h = 128; h <= (odd ? size / 4 : size / 2); h *= 4)
    TwoRounds<false, kLazy>(x, size, h, first_block * (size / (2 * h)), t.inverse_shoup.data(), l,
                            finish && h == size / 2);
  if (odd)  // the last round alone
    Round<false, kLazy>(x, size, size / 2, twiddles(size / 2), t.inverse_shoup.data() + 2 * first_block,
                        t.prime.r_mod, l, finish);
}

// DigitsAvx2 for K primes, each vector's residues loaded once and its digits made in
// registers (HornerStep, DigitOf, by Shoup's products), two vectors at once: the
// products of one's Horner chain overlap the other's, where one alone leaves the
// chain's latency exposed. A last partial vector takes masked loads and stores, which
// touch no word of a masked lane, so the rows may end at count (the products' rows, odd
// in length, would otherwise leave up to seven values a row to DigitsPortable).
template <std::size_t K>
void Digits(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  // V vectors from i on, of which the first `lanes` values are taken (fewer than 8 V
  // only for V = 1).
  auto digits = [&]<std::size_t V>(std::size_t i, std::size_t lanes) {
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(lanes)),
                                            _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const bool full = lanes == 8 * V;
    __m256i x[V][K];  // r_j on loading, d_j once made
    for (std::size_t v = 0; v < V; ++v)
      for (std::size_t j = 0; j < K; ++j) {
        const std::uint32_t* r = rows + j * stride + i + 8 * v;
        x[v][j] = full ? Load(r) : _mm256_maskload_epi32(reinterpret_cast<const int*>(r), mask);
      }
    for (std::size_t j = 1; j < K; ++j) {
      const Lanes l = LanesOf<Avx2>(radix.primes[j]);
      for (std::size_t v = 0; v < V; ++v) {
        __m256i sum = x[v][j - 1];
        for (std::size_t t = j - 1; t-- > 0;)
          sum = HornerStep(sum, PairAt<Avx2>(radix.radix_shoup.data(), j * K + t), x[v][t], l);
        x[v][j] = DigitOf(x[v][j], sum, PairAt<Avx2>(radix.scale_shoup.data(), j), l);
        std::uint32_t* r = rows + j * stride + i + 8 * v;
        if (full) Store(r, x[v][j]);
        else _mm256_maskstore_epi32(reinterpret_cast<int*>(r), mask, x[v][j]);
      }
    }
  };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) digits.template operator()<2>(i, 16);
  for (; i + 8 <= count; i += 8) digits.template operator()<1>(i, 8);
  if (i < count) digits.template operator()<1>(i, count - i);
}

template <std::size_t K>
void Residues(const DigitWeights& weights, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  const Lanes l = LanesOf<Avx2>(weights.m, weights.m_inv_neg);
  __m256i weight[K];
  for (std::size_t t = 0; t < K; ++t) weight[t] = _mm256_set1_epi32(static_cast<int>(weights.weight[t]));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {  // as ResiduesPortable
    __m256i sum = Mul(Load(rows + i), weight[0], l);
    for (std::size_t t = 1; t < K; ++t) sum = Add(sum, Mul(Load(rows + t * stride + i), weight[t], l), l);
    Store(rows + i, sum);
  }
  ResiduesPortable(weights, rows, stride, i, count);
}

}  // namespace

void ForwardAvx2(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block) {
  if (x.size() < kAvx2MinLength) return ForwardPortable(t, x, first_block);
  const Lanes l = LanesOf<Avx2>(t.prime);
  if (LazyFits(t.prime)) return ForwardSegment<true>(x.data(), x.size(), first_block, t, l, nullptr);
  ForwardSegment<false>(x.data(), x.size(), first_block, t, l, nullptr);
}

void ForwardTimesAvx2(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block,
                      std::span<const std::uint32_t> times) {
  if (x.size() < kAvx2MinLength) return ForwardTimesPortable(t, x, first_block, times);
  const Lanes l = LanesOf<Avx2>(t.prime);
  if (LazyFits(t.prime)) return ForwardSegment<true>(x.data(), x.size(), first_block, t, l, times.data());
  ForwardSegment<false>(x.data(), x.size(), first_block, t, l, times.data());
}

void InverseAvx2(const NttRoots& t, std::span<std::uint32_t> x) {
  if (x.size() < kAvx2MinLength) return InversePortable(t, x);
  const Lanes l = LanesOf<Avx2>(t.prime);
  if (LazyFits(t.prime)) return InverseSegment<true>(x.data(), x.size(), 0, t, l, true, FromMemory{x.data()});
  InverseSegment<false>(x.data(), x.size(), 0, t, l, true, FromMemory{x.data()});
}

void InverseOfProductAndSumAvx2(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                                std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b) {
  // Above 2^30 the strict butterflies leave fewer registers free: the passes apart
  // were as fast or faster there (bench/ntt_bench).
  if (a.size() < kAvx2MinLength || !LazyFits(t.prime)) {
    PointwiseAndSumAvx2(t, a, b, sum, k_a, k_b);
    return InverseAvx2(t, a);
  }
  const Lanes l = LanesOf<Avx2>(t.prime);
  const ShoupTwiddle ka = ShoupOfMontgomeryFactor<Avx2>(k_a, t.prime), kb = ShoupOfMontgomeryFactor<Avx2>(k_b, t.prime);
  const ProductAndSum source{a.data(), b.data(), sum.data(), t.roots.data(), ka, kb, l};
  InverseSegment<true>(a.data(), a.size(), 0, t, l, true, source);
}

void PointwiseAvx2(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b) {
  const std::size_t i = montgomery_lanes::Pointwise<Avx2>(prime, a, b);
  PointwisePortable(prime, a.subspan(i), b.subspan(i));
}

void PointwiseAndSumAvx2(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                         std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b) {
  const Lanes l = LanesOf<Avx2>(t.prime);
  // Shoup's products by the two constants: four multiplies each, where Montgomery's take six.
  const ShoupTwiddle ka = ShoupOfMontgomeryFactor<Avx2>(k_a, t.prime), kb = ShoupOfMontgomeryFactor<Avx2>(k_b, t.prime);
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8)
    Store(a.data() + i, ProductAndSumAt(a.data(), b.data(), sum.data(), t.roots.data(), ka, kb, i, l));
  PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, i);
}

void LoadAvx2(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
              std::span<std::uint32_t> out) {
  const Lanes l = LanesOf<Avx2>(prime);
  // Shoup's products by the two constants: four multiplies each, where Montgomery's take six.
  const ShoupTwiddle h = ShoupOfMontgomeryFactor<Avx2>(high, prime), w = ShoupOfMontgomeryFactor<Avx2>(low, prime);
  // Each vector of four words to its low halves in lanes 0-3 and high halves in 4-7.
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  std::size_t i = 0;
  for (; i + 8 <= words.size(); i += 8) {
    const __m256i first = _mm256_permutevar8x32_epi32(Load(reinterpret_cast<const std::uint32_t*>(words.data() + i)), split);
    const __m256i second =
        _mm256_permutevar8x32_epi32(Load(reinterpret_cast<const std::uint32_t*>(words.data() + i + 4)), split);
    const __m256i lo = _mm256_permute2x128_si256(first, second, 0x20);
    const __m256i hi = _mm256_permute2x128_si256(first, second, 0x31);
    Store(out.data() + i, WordValues(lo, hi, h, w, l));
  }
  LoadPortable(prime, words, high, low, out, i);
}

void DigitsAvx2(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  switch (radix.primes.size()) {
    case 1: return;  // d_0 = r_0
    case 2: return Digits<2>(radix, rows, stride, count);
    case 3: return Digits<3>(radix, rows, stride, count);
    case 4: return Digits<4>(radix, rows, stride, count);
    case 5: return Digits<5>(radix, rows, stride, count);
    default: return Digits<6>(radix, rows, stride, count);
  }
}

void ResiduesAvx2(const DigitWeights& weights, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  switch (weights.weight.size()) {
    case 1: return Residues<1>(weights, rows, stride, count);
    case 2: return Residues<2>(weights, rows, stride, count);
    case 3: return Residues<3>(weights, rows, stride, count);
    case 4: return Residues<4>(weights, rows, stride, count);
    case 5: return Residues<5>(weights, rows, stride, count);
    default: return Residues<6>(weights, rows, stride, count);
  }
}

}  // namespace solver::ntt_kernels
