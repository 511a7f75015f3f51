// The transforms with sixteen 32-bit lanes (AVX-512F); entered only when
// KernelSupported(NttKernel::kAvx512). The arithmetic is montgomery_lanes.hpp's on
// sixteen lanes (Avx512): Montgomery products, lazy butterflies modulo primes below 2^30,
// and no product where a block's twiddle is 1.
// Rounds with h >= 32 take a block's halves sixteen lanes at a time with one twiddle,
// by Shoup's product, two rounds per pass where they can; the five rounds with h <= 16
// run on 32 points in two vectors, rearranged between rounds by two-source
// permutations, with a twiddle per block spread over its h lanes.
// GCC 12's avx512fintrin.h initialises its "undefined" vectors from themselves, which
// -Wmaybe-uninitialized (and, in sanitizer builds, -Wuninitialized) reports wherever
// such an intrinsic is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>

#include "solver/product/montgomery_lanes.hpp"
#include "solver/product/ntt_kernels.hpp"

namespace solver::ntt_kernels {
namespace {

// montgomery_lanes.hpp's lane operations on sixteen 32-bit lanes.
struct Avx512 {
  using Vec = __m512i;
  static constexpr std::size_t kLanes = 16;
  static Vec Set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  static Vec Add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
  static Vec Sub32(Vec a, Vec b) { return _mm512_sub_epi32(a, b); }
  static Vec Min32(Vec a, Vec b) { return _mm512_min_epu32(a, b); }
  static Vec Add64(Vec a, Vec b) { return _mm512_add_epi64(a, b); }
  static Vec MulEven(Vec a, Vec b) { return _mm512_mul_epu32(a, b); }
  static Vec OddDown(Vec a) { return _mm512_srli_epi64(a, 32); }
  static Vec MulLow(Vec a, Vec b) { return _mm512_mullo_epi32(a, b); }
  static Vec BlendOdd(Vec even, Vec odd) { return _mm512_mask_blend_epi32(0xAAAA, even, odd); }
  static Vec Load(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
  static void Store(std::uint32_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  static bool AllZero(Vec a) { return _mm512_test_epi32_mask(a, a) == 0; }
  static Vec RootPoints(const std::uint32_t* roots, Vec q) {
    const __m512i twice = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
    const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(roots));
    const __m512i r = _mm512_permutexvar_epi32(twice, _mm512_castsi256_si512(eight));
    return _mm512_mask_sub_epi32(r, 0xAAAA, q, r);
  }
};

using Lanes = montgomery_lanes::Lanes<Avx512>;
using Twiddle = montgomery_lanes::Twiddle<Avx512>;
using ShoupTwiddle = montgomery_lanes::ShoupTwiddle<Avx512>;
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
using montgomery_lanes::PairAt;
using montgomery_lanes::PerLane;
using montgomery_lanes::ProductAndSumAt;
using montgomery_lanes::WordValues;

// The twiddle tables of a transform: Montgomery's for the last rounds, Shoup's pairs for
// the rounds with one twiddle per block (blocks of 64 points or more).
struct Tables {
  const std::uint32_t* roots;
  const std::uint32_t* pairs;
};

// The last five rounds (h = 16, 8, 4, 2, 1) run on 32 points held in two vectors. For
// the round of h-point halves, lane i of `a` holds element Low(h, i) of the 32 and lane
// i of `b` the element h after it; h = 16 is the points' own order. Between rounds one
// two-source permutation per vector takes the points from one round's places to the
// next's; lane i uses the twiddle spread[i] of the 16 / h loaded.
std::size_t Low(std::size_t h, std::size_t i) { return i / h * 2 * h + i % h; }

struct Rearrange {
  __m512i a, b;
};

// The permutation from the places of the round `from` to those of the round `to`.
Rearrange RearrangeOf(std::size_t from, std::size_t to) {
  auto place = [from](std::size_t e) {  // lane of element e: in `a` below 16, in `b` above
    const std::size_t block = e / (2 * from), i = e % (2 * from);
    return static_cast<int>(i < from ? block * from + i : 16 + block * from + i - from);
  };
  std::array<int, 16> a{}, b{};
  for (std::size_t i = 0; i < 16; ++i) {
    a[i] = place(Low(to, i));
    b[i] = place(Low(to, i) + to);
  }
  return {_mm512_loadu_si512(a.data()), _mm512_loadu_si512(b.data())};
}

struct LastRoundTables {
  // Indexed by log2 h: forward[k] after the forward round h, inverse[k] after the inverse
  // round h (k < 4); into_first before the first inverse round.
  std::array<Rearrange, 5> forward, inverse;
  Rearrange into_first;
  __m512i spread[5];
  std::array<__mmask16, 5> load;
};

const LastRoundTables& LastRounds() {
  static const LastRoundTables tables = [] {
    LastRoundTables t{};
    for (std::size_t k = 0; k < 5; ++k) {
      const std::size_t h = std::size_t{1} << k;
      t.forward[k] = RearrangeOf(h, k == 0 ? 16 : h / 2);
      t.inverse[k] = RearrangeOf(h, k == 4 ? 16 : 2 * h);
      std::array<int, 16> spread{};
      for (std::size_t i = 0; i < 16; ++i) spread[i] = static_cast<int>(i / h);
      t.spread[k] = _mm512_loadu_si512(spread.data());
      t.load[k] = static_cast<__mmask16>((1u << (16 / h)) - 1);
    }
    t.into_first = RearrangeOf(16, 1);
    return t;
  }();
  return tables;
}

// The twiddles of the 16 / h blocks from twiddles[0], each spread over its h lanes (for
// h >= 2 a pair of lanes shares one, so its odd lane needs no shift).
inline Twiddle Spread(const std::uint32_t* twiddles, std::size_t k, const LastRoundTables& t) {
  const __m512i r = _mm512_permutexvar_epi32(t.spread[k], _mm512_maskz_loadu_epi32(t.load[k], twiddles));
  return k == 0 ? PerLane<Avx512>(r) : Twiddle{r, r};
}

inline void Permute(__m512i& a, __m512i& b, __m512i lo, __m512i hi, const Rearrange& r) {
  a = _mm512_permutex2var_epi32(lo, r.a, hi);
  b = _mm512_permutex2var_epi32(lo, r.b, hi);
}

// The forward rounds h = 16 ... 1 on kChunks chunks of 32 points from x + c, of a block
// of `size` points, the block first_block of its round; the chunks side by side, as
// each round waits on the one before.
template <bool kLazy, std::size_t kChunks>
inline void ForwardChunks(std::uint32_t* x, std::size_t size, std::size_t first_block, const std::uint32_t* roots,
                          const Lanes& l, std::size_t c) {
  const LastRoundTables& t = LastRounds();
  __m512i a[kChunks], b[kChunks];
  for (std::size_t i = 0; i < kChunks; ++i) {
    a[i] = _mm512_loadu_si512(x + c + 32 * i);
    b[i] = _mm512_loadu_si512(x + c + 32 * i + 16);
  }
  for (std::size_t k = 5; k-- > 0;) {
    const std::size_t h = std::size_t{1} << k;
    for (std::size_t i = 0; i < kChunks; ++i) {
      Butterfly<true, kLazy>(a[i], b[i], Spread(roots + first_block * (size / (2 * h)) + (c + 32 * i) / (2 * h), k, t),
                             l);
      Permute(a[i], b[i], a[i], b[i], t.forward[k]);
    }
  }
  for (std::size_t i = 0; i < kChunks; ++i) {
    _mm512_storeu_si512(x + c + 32 * i, Finish<kLazy>(a[i], l));
    _mm512_storeu_si512(x + c + 32 * i + 16, Finish<kLazy>(b[i], l));
  }
}

// The inverse rounds h = 1 ... 16, as ForwardChunks; `finish` when they are the
// transform's last.
template <bool kLazy, std::size_t kChunks>
inline void InverseChunks(std::uint32_t* x, std::size_t size, std::size_t first_block,
                          const std::uint32_t* inverse_roots, const Lanes& l, bool finish, std::size_t c) {
  const LastRoundTables& t = LastRounds();
  __m512i a[kChunks], b[kChunks];
  for (std::size_t i = 0; i < kChunks; ++i)
    Permute(a[i], b[i], _mm512_loadu_si512(x + c + 32 * i), _mm512_loadu_si512(x + c + 32 * i + 16), t.into_first);
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t h = std::size_t{1} << k;
    for (std::size_t i = 0; i < kChunks; ++i) {
      Butterfly<false, kLazy>(
          a[i], b[i], Spread(inverse_roots + first_block * (size / (2 * h)) + (c + 32 * i) / (2 * h), k, t), l);
      Permute(a[i], b[i], a[i], b[i], t.inverse[k]);
    }
  }
  for (std::size_t i = 0; i < kChunks; ++i) {
    if (finish) {
      a[i] = Finish<kLazy>(a[i], l);
      b[i] = Finish<kLazy>(b[i], l);
    }
    _mm512_storeu_si512(x + c + 32 * i, a[i]);
    _mm512_storeu_si512(x + c + 32 * i + 16, b[i]);
  }
}

// The forward rounds h = 16 ... 1 of a block of `size` >= 32 points, the block
// first_block of its round, two chunks of 32 points at a time; the last rounds of
// every forward transform, so they Finish the results.
template <bool kLazy>
void ForwardLastRounds(std::uint32_t* x, std::size_t size, std::size_t first_block, const std::uint32_t* roots,
                       const Lanes& l) {
  if (size == 32) return ForwardChunks<kLazy, 1>(x, size, first_block, roots, l, 0);
  for (std::size_t c = 0; c < size; c += 64) ForwardChunks<kLazy, 2>(x, size, first_block, roots, l, c);
}

// The inverse rounds h = 1 ... 16, as ForwardLastRounds; `finish` when they are the
// transform's last.
template <bool kLazy>
void InverseFirstRounds(std::uint32_t* x, std::size_t size, std::size_t first_block,
                        const std::uint32_t* inverse_roots, const Lanes& l, bool finish) {
  if (size == 32) return InverseChunks<kLazy, 1>(x, size, first_block, inverse_roots, l, finish, 0);
  for (std::size_t c = 0; c < size; c += 64)
    InverseChunks<kLazy, 2>(x, size, first_block, inverse_roots, l, finish, c);
}

// One round of 2h-point blocks, h >= 32, the pair j of `pairs` for block j; forward:
// (a + r b, a - r b), inverse: (a + b, (a - b) r); `finish` when it is the transform's
// last. A block whose twiddle is 1 skips the product.
template <bool kForward, bool kLazy>
void Round(std::uint32_t* x, std::size_t length, std::size_t h, const std::uint32_t* pairs, const Lanes& l,
           bool finish) {
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    const ShoupTwiddle r = PairAt<Avx512>(pairs, j);
    const bool one = pairs[2 * j] == 1;
    std::uint32_t* lo = x + 2 * h * j;
    std::uint32_t* hi = lo + h;
    for (std::size_t i = 0; i < h; i += 16) {
      __m512i a = _mm512_loadu_si512(lo + i), b = _mm512_loadu_si512(hi + i);
      if constexpr (kForward) {
        one ? ButterflyByOne<true, kLazy>(a, b, l) : Butterfly<true, kLazy>(a, b, r, l);
      } else {
        one ? ButterflyByOne<false, kLazy>(a, b, l) : Butterfly<false, kLazy>(a, b, r, l);
      }
      if (finish) {
        a = Finish<kLazy>(a, l);
        b = Finish<kLazy>(b, l);
      }
      _mm512_storeu_si512(lo + i, a);
      _mm512_storeu_si512(hi + i, b);
    }
  }
}

// The rounds of 2h-point blocks (the pair j of `pairs` for block j) and of h-point
// blocks (of `halves`) in one pass, h >= 64: each 2h-point block's quarters are loaded once and
// both rounds' butterflies done on them, in the rounds' order (forward: the 2h-point
// round first). The arithmetic is Round's, so the results are those of the two rounds.
// When block j's twiddle is 1 so is that of its first half (its square root).
template <bool kForward, bool kLazy>
void TwoRounds(std::uint32_t* x, std::size_t length, std::size_t h, const std::uint32_t* pairs,
               const std::uint32_t* halves, const Lanes& l, bool finish) {
  const std::size_t g = h / 2;
  auto block = [&]<bool kOne>(std::uint32_t* p, const ShoupTwiddle& r, const ShoupTwiddle& r0, const ShoupTwiddle& r1) {
    for (std::size_t i = 0; i < g; i += 16) {
      __m512i x0 = _mm512_loadu_si512(p + i), x1 = _mm512_loadu_si512(p + g + i);
      __m512i x2 = _mm512_loadu_si512(p + 2 * g + i), x3 = _mm512_loadu_si512(p + 3 * g + i);
      if constexpr (kForward) {
        if constexpr (kOne) {
          ButterflyByOne<true, kLazy>(x0, x2, l);
          ButterflyByOne<true, kLazy>(x1, x3, l);
          ButterflyByOne<true, kLazy>(x0, x1, l);
        } else {
          Butterfly<true, kLazy>(x0, x2, r, l);
          Butterfly<true, kLazy>(x1, x3, r, l);
          Butterfly<true, kLazy>(x0, x1, r0, l);
        }
        Butterfly<true, kLazy>(x2, x3, r1, l);
      } else {
        if constexpr (kOne) {
          ButterflyByOne<false, kLazy>(x0, x1, l);
        } else {
          Butterfly<false, kLazy>(x0, x1, r0, l);
        }
        Butterfly<false, kLazy>(x2, x3, r1, l);
        if constexpr (kOne) {
          ButterflyByOne<false, kLazy>(x0, x2, l);
          ButterflyByOne<false, kLazy>(x1, x3, l);
        } else {
          Butterfly<false, kLazy>(x0, x2, r, l);
          Butterfly<false, kLazy>(x1, x3, r, l);
        }
      }
      if (finish) {
        x0 = Finish<kLazy>(x0, l);
        x1 = Finish<kLazy>(x1, l);
        x2 = Finish<kLazy>(x2, l);
        x3 = Finish<kLazy>(x3, l);
      }
      _mm512_storeu_si512(p + i, x0);
      _mm512_storeu_si512(p + g + i, x1);
      _mm512_storeu_si512(p + 2 * g + i, x2);
      _mm512_storeu_si512(p + 3 * g + i, x3);
    }
  };
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    const ShoupTwiddle r = PairAt<Avx512>(pairs, j), r0 = PairAt<Avx512>(halves, 2 * j),
                       r1 = PairAt<Avx512>(halves, 2 * j + 1);
    if (pairs[2 * j] == 1) {
      block.template operator()<true>(x + 2 * h * j, r, r0, r1);
    } else {
      block.template operator()<false>(x + 2 * h * j, r, r0, r1);
    }
  }
}

// The rounds of one block of `size` points, the block first_block of its round.
// Above kCacheWords points two rounds run over the whole block and the quarters follow
// one after the other, so that each quarter's later rounds stay in the cache; below it
// the rounds run in turn, two at a time while the halves of both are at least 32 points,
// block j of the round of 2h-point blocks taking the twiddle of block
// first_block * size / 2h + j. The inverse's last round Finishes the results when
// `finish` (the whole transform's last).
constexpr std::size_t kCacheWords = std::size_t{1} << 15;

template <bool kLazy>
void ForwardSegment(std::uint32_t* x, std::size_t size, std::size_t first_block, const Tables& t, const Lanes& l) {
  // The pairs of the round of 2h-point blocks.
  auto pairs = [&](std::size_t h) { return t.pairs + 2 * first_block * (size / (2 * h)); };
  if (size > kCacheWords) {
    TwoRounds<true, kLazy>(x, size, size / 2, pairs(size / 2), pairs(size / 4), l, false);
    for (std::size_t i = 0; i < 4; ++i)
      ForwardSegment<kLazy>(x + i * (size / 4), size / 4, 4 * first_block + i, t, l);
    return;
  }
  std::size_t h = size / 2;
  for (; h >= 64; h /= 4) TwoRounds<true, kLazy>(x, size, h, pairs(h), pairs(h / 2), l, false);
  if (h == 32) Round<true, kLazy>(x, size, h, pairs(h), l, false);
  ForwardLastRounds<kLazy>(x, size, first_block, t.roots, l);
}

template <bool kLazy>
void InverseSegment(std::uint32_t* x, std::size_t size, std::size_t first_block, const Tables& t, const Lanes& l,
                    bool finish) {
  auto pairs = [&](std::size_t h) { return t.pairs + 2 * first_block * (size / (2 * h)); };
  if (size > kCacheWords) {
    for (std::size_t i = 0; i < 4; ++i)
      InverseSegment<kLazy>(x + i * (size / 4), size / 4, 4 * first_block + i, t, l, false);
    TwoRounds<false, kLazy>(x, size, size / 2, pairs(size / 2), pairs(size / 4), l, finish);
    return;
  }
  InverseFirstRounds<kLazy>(x, size, first_block, t.roots, l, finish && size == 32);
  std::size_t h = 32;
  // One round alone when an odd number is left, so that the rest pair up.
  if (h < size && (std::countr_zero(size / h) & 1) != 0) {
    Round<false, kLazy>(x, size, h, pairs(h), l, finish && 2 * h == size);
    h *= 2;
  }
  for (; h < size; h *= 4) TwoRounds<false, kLazy>(x, size, 2 * h, pairs(2 * h), pairs(h), l, finish && 4 * h == size);
}

}  // namespace

void ForwardAvx512(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block) {
  if (x.size() < kAvx512MinLength) return ForwardPortable(t, x, first_block);
  const Lanes l = LanesOf<Avx512>(t.prime);
  const Tables tables{t.roots.data(), t.shoup.data()};
  if (LazyFits(t.prime)) return ForwardSegment<true>(x.data(), x.size(), first_block, tables, l);
  ForwardSegment<false>(x.data(), x.size(), first_block, tables, l);
}

void InverseAvx512(const NttRoots& t, std::span<std::uint32_t> x) {
  if (x.size() < kAvx512MinLength) return InversePortable(t, x);
  const Lanes l = LanesOf<Avx512>(t.prime);
  const Tables tables{t.inverse_roots.data(), t.inverse_shoup.data()};
  if (LazyFits(t.prime)) return InverseSegment<true>(x.data(), x.size(), 0, tables, l, true);
  InverseSegment<false>(x.data(), x.size(), 0, tables, l, true);
}

void PointwiseAvx512(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b) {
  const std::size_t i = montgomery_lanes::Pointwise<Avx512>(prime, a, b);
  PointwisePortable(prime, a.subspan(i), b.subspan(i));
}

void PointwiseAndSumAvx512(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                           std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b) {
  const Lanes l = LanesOf<Avx512>(t.prime);
  const __m512i ka = _mm512_set1_epi32(static_cast<int>(k_a)), kb = _mm512_set1_epi32(static_cast<int>(k_b));
  std::size_t i = 0;
  for (; i + 16 <= a.size(); i += 16)
    _mm512_storeu_si512(a.data() + i, ProductAndSumAt(a.data(), b.data(), sum.data(), t.roots.data(), ka, kb, i, l));
  PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, i);
}

void LoadAvx512(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
                std::span<std::uint32_t> out) {
  const Lanes l = LanesOf<Avx512>(prime);
  const __m512i h = _mm512_set1_epi32(static_cast<int>(high)), w = _mm512_set1_epi32(static_cast<int>(low));
  // The low and the high halves of sixteen words from two vectors of eight.
  const __m512i lows = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i highs = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  auto load = [&](__m512i first, __m512i second) {
    const __m512i lo = _mm512_permutex2var_epi32(first, lows, second);
    const __m512i hi = _mm512_permutex2var_epi32(first, highs, second);
    return WordValues(lo, hi, h, w, l);
  };
  std::size_t i = 0;
  for (; i + 16 <= words.size(); i += 16)
    _mm512_storeu_si512(out.data() + i, load(_mm512_loadu_si512(words.data() + i), _mm512_loadu_si512(words.data() + i + 8)));
  // The last few by masks, which neither read nor write past the ends.
  if (const std::size_t rest = words.size() - i; rest != 0) {
    const auto mask = static_cast<__mmask16>((1u << rest) - 1);
    const __m512i first = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(mask), words.data() + i);
    const __m512i second = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(mask >> 8), words.data() + i + 8);
    _mm512_mask_storeu_epi32(out.data() + i, mask, load(first, second));
  }
}

// Sixteen values at a time, each digit by HornerStep and DigitOf from the rows.
void DigitsAvx512(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  const std::size_t k = radix.primes.size();
  for (std::size_t i = 0; i < count; i += 16) {
    // The last few by masks, which neither read nor write past the rows' ends; the others
    // by plain loads and stores, as a masked store is not forwarded to the next digit's
    // loads.
    const bool whole = count - i >= 16;
    const auto mask = static_cast<__mmask16>(whole ? 0xFFFF : (1u << (count - i)) - 1);
    auto load = [&](const std::uint32_t* p) { return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(mask, p); };
    for (std::size_t j = 1; j < k; ++j) {
      const Lanes l = LanesOf<Avx512>(radix.primes[j]);
      __m512i sum = load(rows + (j - 1) * stride + i);
      for (std::size_t t = j - 1; t-- > 0;) {
        const Twiddle w = Broadcast<Avx512>(radix.radix[j * k + t]);
        sum = HornerStep(sum, w, load(rows + t * stride + i), l);
      }
      std::uint32_t* r = rows + j * stride + i;
      const Twiddle scale = Broadcast<Avx512>(radix.scale[j]);
      const __m512i digit = DigitOf(load(r), sum, scale, l);
      whole ? _mm512_storeu_si512(r, digit) : _mm512_mask_storeu_epi32(r, mask, digit);
    }
  }
}

}  // namespace solver::ntt_kernels
