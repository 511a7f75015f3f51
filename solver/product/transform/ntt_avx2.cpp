// The transforms with eight 32-bit lanes (AVX2); entered only through the tables of the
// levels from avx2 on (solver/product/kernels.cpp). The
// drivers are ntt_drivers.hpp's on the Avx2 lane traits (montgomery_lanes_avx2.hpp):
// Montgomery products, lazy butterflies modulo primes below 2^30, no product where a
// block's twiddle is 1, and the rounds with h >= 64 two at a time by Shoup's product with
// one twiddle per block. Their tiles (Avx2Tiles) are this file's: the six rounds with
// h <= 32 on each 64 points (SixRounds), the five of a 32-point transform at once
// (FiveRounds), and the four of a 16-point transform, whose rounds with h < 8 take the
// 16 points at once, gathering the halves of the 16 / 2h blocks into two vectors, lanes
// 0-3 from the first eight points and lanes 4-7 from the last eight (Shuffle); the
// rounds with h < 8 of the others on vectors that a transpose has made of one point of
// each of eight (or four) blocks, with a twiddle per lane. Here besides: LoadWords and
// Garner's digits and the values' residues (garner_lanes.hpp on the Avx2 traits).
// Everything but the entry points has internal linkage (cmake/isa.cmake).
#include <immintrin.h>

#include <cstddef>

#include "solver/product/arithmetic/prime_count.hpp"
#include "solver/product/arithmetic/word_lanes_avx2.hpp"
#include "solver/product/crt/garner_lanes.hpp"
#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/transform/montgomery_lanes_avx2.hpp"
#include "solver/product/transform/ntt_drivers.hpp"
#include "solver/product/transform/ntt_kernels.hpp"

namespace solver::ntt_kernels {
namespace {

using montgomery_lanes::Avx2;
using Lanes = montgomery_lanes::Lanes<Avx2>;
using Twiddle = montgomery_lanes::Twiddle<Avx2>;
using ShoupTwiddle = montgomery_lanes::ShoupTwiddle<Avx2>;
using montgomery_lanes::Broadcast;
using montgomery_lanes::Butterfly;
using montgomery_lanes::ButterflyByOne;
using montgomery_lanes::Finish;
using montgomery_lanes::LanesOf;
using montgomery_lanes::Mul;
using montgomery_lanes::PairAt;
using montgomery_lanes::PerLane;
using montgomery_lanes::ShoupOfMontgomeryFactor;
using montgomery_lanes::WordValues;
using ntt_drivers::FinishTimes;
using ntt_drivers::Tables;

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
  int low[8], high[8], back_first[8], back_second[8], first[8], second[8], spread[8], load[8];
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
  auto vec = [](const int(&a)[8]) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)); };
  return {vec(low), vec(high), vec(back_first), vec(back_second), vec(first), vec(second), vec(spread), vec(load)};
}

struct ShuffleTable {
  Shuffle of_log_h[3];
};

const ShuffleTable& Shuffles() {
  static const ShuffleTable shuffles = {{ShuffleOf(1), ShuffleOf(2), ShuffleOf(4)}};
  return shuffles;
}

// Lanes 0-3 of x's permutation and 4-7 of y's.
inline __m256i Gather(__m256i x, __m256i y, __m256i index) {
  return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(x, index), _mm256_permutevar8x32_epi32(y, index), 0xF0);
}

// The round h = 8 of a 16-point block, its twiddle r (`by_one`: 1, skipping the
// product); the results Finished when `finish`.
template <bool kForward, bool kLazy>
void HalvesRound(std::uint32_t* x, std::uint32_t r, bool by_one, const Lanes& l, bool finish) {
  __m256i a = Load(x), b = Load(x + 8);
  by_one ? ButterflyByOne<kForward, kLazy>(a, b, l) : Butterfly<kForward, kLazy>(a, b, Broadcast<Avx2>(r), l);
  if (finish) {
    a = Finish<kLazy>(a, l);
    b = Finish<kLazy>(b, l);
  }
  Store(x, a);
  Store(x + 8, b);
}

// The round of 2h-point blocks, h = 1, 2, 4, of a 16-point block through the Shuffle of
// h, twiddles[j] for block j; the results Finished when `finish`.
template <bool kForward, bool kLazy>
void ShuffleRound(std::uint32_t* x, std::size_t h, const std::uint32_t* twiddles, const Lanes& l, bool finish) {
  const Shuffle& s = Shuffles().of_log_h[__builtin_ctzll(h)];
  const __m256i first = Load(x), second = Load(x + 8);
  __m256i lo = Gather(first, second, s.low), hi = Gather(first, second, s.high);
  const auto* w = reinterpret_cast<const int*>(twiddles);
  Butterfly<kForward, kLazy>(lo, hi,
                             PerLane<Avx2>(_mm256_permutevar8x32_epi32(_mm256_maskload_epi32(w, s.load), s.spread)), l);
  if (finish) {
    lo = Finish<kLazy>(lo, l);
    hi = Finish<kLazy>(hi, l);
  }
  // Elements 0-7 come from lanes 0-3 of lo and hi, elements 8-15 from lanes 4-7.
  auto back = [&](__m256i index, __m256i from_high) {
    return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, index), _mm256_permutevar8x32_epi32(hi, index),
                              from_high);
  };
  Store(x, back(s.back_first, s.from_high_first));
  Store(x + 8, back(s.back_second, s.from_high_second));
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

// The vectors that the rounds h = 16 and h = 2 pair with the vector two after them.
constexpr std::size_t kQuarterPairs[] = {0, 1, 4, 5};

// The rounds h = 32, 16, 8, 4, 2, 1 (forward) or 1, 2, ..., 32 (inverse) over `length`
// points, a multiple of 64, with twiddles[k][j] the twiddle of block j of the round
// h = 32 >> k and pairs32 the Shoup pairs of h = 32; all in registers, so each point is
// loaded and stored once for six rounds. Each 64 points are eight vectors,
// the rows of eight points: the rounds h >= 8 pair whole rows (h = 32 the rows i and
// i + 4, h = 16 the rows i and i + 2 of each half, h = 8 neighbours), a block's twiddle
// broadcast; transposed as an 8 x 8 matrix, lane b holds row b, a block of eight
// points, and the rounds h < 8 pair whole vectors too (h = 4 the points i and i + 4,
// h = 2 the points i and i + 2 of each half, h = 1 neighbours), a twiddle per lane.
// The results are Finished when `finish`, always in the forward (its last rounds),
// and there multiplied by `times` (aligned with x) unless it is null (FinishTimes).
// The points read from `source` (FromMemory: x itself, or ProductAndSum).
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
      for (const std::size_t i : kQuarterPairs)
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
        for (const std::size_t i : kQuarterPairs) Butterfly<kForward, kLazy>(v[i], v[i + 2], r2[i / 4], l);
        for (std::size_t i = 0; i < 8; i += 2) Butterfly<kForward, kLazy>(v[i], v[i + 1], r1[i / 2], l);
      } else {
        for (std::size_t i = 0; i < 8; i += 2) Butterfly<kForward, kLazy>(v[i], v[i + 1], r1[i / 2], l);
        for (const std::size_t i : kQuarterPairs) Butterfly<kForward, kLazy>(v[i], v[i + 2], r2[i / 4], l);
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
        v[i] = FinishTimes<kLazy, Avx2>(v[i], times == nullptr ? nullptr : times + c + 8 * i, l);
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
// reverse), twiddles[k][j] that of block j of the round h = 16 >> k, in four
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
    for (std::size_t i = 0; i < 4; ++i)
      v[i] = FinishTimes<kLazy, Avx2>(v[i], times == nullptr ? nullptr : times + 8 * i, l);
  for (std::size_t i = 0; i < 4; ++i) Store(x + 8 * i, v[i]);
}

// ntt_drivers.hpp's tiles on eight lanes: 64 points by SixRounds, and the transforms of
// 32 (FiveRounds) and 16 points (HalvesRound, then ShuffleRound).
struct Avx2Tiles {
  static constexpr std::size_t kTile = 64;
  static constexpr std::size_t kMinLength = 16;
  // 2^12 points (16 KiB, half of the L1 data cache, so that a quarter's later rounds run
  // in L1): on Zen 3, where the product takes this table, 2^11 and 2^13 were within the
  // noise of it; on Zen 5 no split was best on every row (bench/README.md).
  static constexpr std::size_t kCacheWords = std::size_t{1} << 12;

  template <bool kLazy>
  static void Forward(std::uint32_t* x, std::size_t size, std::size_t first_block, const Tables& t, const Lanes& l,
                      const std::uint32_t* times) {
    auto twiddles = [&](std::size_t h) { return t.roots + first_block * (size / (2 * h)); };
    if (size == 32)
      return FiveRounds<true, kLazy>(x, {twiddles(16), twiddles(8), twiddles(4), twiddles(2), twiddles(1)}, l, true,
                                     times);
    if (size == 16) {
      HalvesRound<true, kLazy>(x, twiddles(8)[0], first_block == 0, l, false);
      for (std::size_t h = 4; h >= 1; h /= 2) ShuffleRound<true, kLazy>(x, h, twiddles(h), l, h == 1);
      if (times != nullptr)  // the rounds' outputs leave their lanes' order: the product after
        for (std::size_t i = 0; i < size; i += 8) Store(x + i, Mul(Load(x + i), Load(times + i), l));
      return;
    }
    SixRounds<true, kLazy>(x, size, {twiddles(32), twiddles(16), twiddles(8), twiddles(4), twiddles(2), twiddles(1)},
                           t.pairs + 2 * first_block * (size / 64), l, true, times, ntt_drivers::FromMemory<Avx2>{x});
  }

  template <bool kLazy, typename Source>
  static void Inverse(std::uint32_t* x, std::size_t size, std::size_t first_block, const Tables& t, const Lanes& l,
                      bool finish, const Source& source) {
    auto twiddles = [&](std::size_t h) { return t.roots + first_block * (size / (2 * h)); };
    if (size < 64 && !ntt_drivers::kFromMemory<Source>)  // no pass to save: the points first
      for (std::size_t i = 0; i < size; i += 8) Store(x + i, source.At(i));
    if (size == 32)
      return FiveRounds<false, kLazy>(x, {twiddles(16), twiddles(8), twiddles(4), twiddles(2), twiddles(1)}, l, finish,
                                      nullptr);
    if (size == 16) {
      for (std::size_t h = 1; h <= 4; h *= 2) ShuffleRound<false, kLazy>(x, h, twiddles(h), l, false);
      return HalvesRound<false, kLazy>(x, twiddles(8)[0], first_block == 0, l, finish);
    }
    SixRounds<false, kLazy>(x, size, {twiddles(32), twiddles(16), twiddles(8), twiddles(4), twiddles(2), twiddles(1)},
                            t.pairs + 2 * first_block * (size / 64), l, finish, nullptr, source);
  }
};
static_assert(Avx2Tiles::kMinLength == kAvx2MinLength);

}  // namespace

void ForwardAvx2(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block) {
  ntt_drivers::Forward<Avx2, Avx2Tiles>(t, x, n, first_block, nullptr);
}

void ForwardTimesAvx2(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block,
                      const std::uint32_t* times) {
  ntt_drivers::Forward<Avx2, Avx2Tiles>(t, x, n, first_block, times);
}

void InverseAvx2(const RootsView& t, std::uint32_t* x, std::size_t n) {
  ntt_drivers::Inverse<Avx2, Avx2Tiles>(t, x, n);
}

void InverseOfProductAndSumAvx2(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                std::size_t n, std::uint32_t k_a, std::uint32_t k_b) {
  ntt_drivers::InverseOfProductAndSum<Avx2, Avx2Tiles>(t, a, b, sum, n, k_a, k_b);
}

std::size_t PointwiseAvx2(const NttPrime& prime, std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
  return montgomery_lanes::Pointwise<Avx2>(prime, a, b, n);
}

std::size_t PointwiseAndSumAvx2(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                std::size_t n, std::uint32_t k_a, std::uint32_t k_b) {
  return ntt_drivers::PointwiseAndSum<Avx2>(t, a, b, sum, n, k_a, k_b);
}

std::size_t LoadAvx2(const NttPrime& prime, const std::uint64_t* words, std::size_t n, std::uint32_t high,
                     std::uint32_t low, std::uint32_t* out) {
  const Lanes l = LanesOf<Avx2>(prime);
  // Shoup's products by the two constants: four multiplies each, where Montgomery's take six.
  const ShoupTwiddle h = ShoupOfMontgomeryFactor<Avx2>(high, prime), w = ShoupOfMontgomeryFactor<Avx2>(low, prime);
  // Each vector of four words to its low halves in lanes 0-3 and high halves in 4-7.
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i first = _mm256_permutevar8x32_epi32(Load(reinterpret_cast<const std::uint32_t*>(words + i)), split);
    const __m256i second =
        _mm256_permutevar8x32_epi32(Load(reinterpret_cast<const std::uint32_t*>(words + i + 4)), split);
    const __m256i lo = _mm256_permute2x128_si256(first, second, 0x20);
    const __m256i hi = _mm256_permute2x128_si256(first, second, 0x31);
    Store(out + i, WordValues(lo, hi, h, w, l));
  }
  return i;
}

void DigitsAvx2(const MixedRadixView& radix, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  WithPrimeCount(radix.k, [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
    garner_lanes::Digits<Avx2, K>(radix, rows, stride, count);
  });
}

void ValueResiduesAvx2(const MixedRadixView& radix, const DigitWeightsView& weights, std::uint32_t* rows,
                       std::size_t stride, std::size_t count) {
  WithPrimeCount(radix.k, [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
    garner_lanes::TwoPassValueResidues<Avx2, K>(radix, weights, rows, stride, count);
  });
}

}  // namespace solver::ntt_kernels
