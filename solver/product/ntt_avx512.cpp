// The transforms with sixteen 32-bit lanes (AVX-512F); entered only when
// KernelSupported(NttKernel::kAvx512). The arithmetic is ntt.hpp's, lane by lane: a
// Montgomery product from two 32 x 32 -> 64-bit multiplies of the even and of the odd
// lanes, and every reduction of a value below 2q as min(s, s - q) (s - q wraps above s
// when s < q). Modulo primes below 2^30 the butterflies are lazy (values kept below 2q
// or 4q, reduced in the last round; Forward, Inverse); a block whose twiddle is 1 skips
// the product.
// Rounds with h >= 32 take a block's halves sixteen lanes at a time with one twiddle,
// by Shoup's product, two rounds per pass where they can; the five rounds with h <= 16 run on 32 points
// in two vectors, rearranged between rounds by two-source permutations, with a
// twiddle per block spread over its h lanes.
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

#include "solver/product/ntt_kernels.hpp"

namespace solver::ntt_kernels {
namespace {

struct Lanes {
  __m512i q, q_inv_neg, twice_q;
};

Lanes LanesOf(const NttPrime& prime) {
  return {_mm512_set1_epi32(static_cast<int>(prime.q)), _mm512_set1_epi32(static_cast<int>(prime.q_inv_neg)),
          _mm512_set1_epi32(static_cast<int>(2 * prime.q))};
}

inline __m512i Reduce(__m512i s, const Lanes& l) { return _mm512_min_epu32(s, _mm512_sub_epi32(s, l.q)); }
// s mod q to [0, 2q) for s < 4q < 2^32 (s - 2q wraps above s when s < 2q).
inline __m512i ReduceTwice(__m512i s, const Lanes& l) {
  return _mm512_min_epu32(s, _mm512_sub_epi32(s, l.twice_q));
}
inline __m512i Add(__m512i a, __m512i b, const Lanes& l) { return Reduce(_mm512_add_epi32(a, b), l); }
inline __m512i Sub(__m512i a, __m512i b, const Lanes& l) {
  const __m512i d = _mm512_sub_epi32(a, b);
  return _mm512_min_epu32(d, _mm512_add_epi32(d, l.q));
}

// MontMul in every lane without its last subtraction: u in [0, 2q) for a b < q 2^32.
// b_high holds b's odd lanes in the even ones (b >> 32 as 64-bit lanes; b itself for a
// value broadcast to every lane). The even lanes' 64-bit sums t + m q keep u in their
// high halves, so they are shifted down; the odd lanes' are in place.
inline __m512i MulLazy(__m512i a, __m512i b, __m512i b_high, const Lanes& l) {
  const __m512i even = _mm512_mul_epu32(a, b);
  const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(a, 32), b_high);
  const __m512i even_sum = _mm512_add_epi64(even, _mm512_mul_epu32(_mm512_mul_epu32(even, l.q_inv_neg), l.q));
  const __m512i odd_sum = _mm512_add_epi64(odd, _mm512_mul_epu32(_mm512_mul_epu32(odd, l.q_inv_neg), l.q));
  return _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even_sum, 32), odd_sum);
}

// MontMul in every lane.
inline __m512i Mul(__m512i a, __m512i b, const Lanes& l) {
  return Reduce(MulLazy(a, b, _mm512_srli_epi64(b, 32), l), l);
}

// A twiddle per lane, with its odd lanes shifted down for MulLazy.
struct Twiddle {
  __m512i r, r_high;
};
inline Twiddle Broadcast(std::uint32_t r) {
  const __m512i v = _mm512_set1_epi32(static_cast<int>(r));
  return {v, v};
}
inline Twiddle PerLane(__m512i r) { return {r, _mm512_srli_epi64(r, 32)}; }

inline __m512i MulLazy(__m512i b, const Twiddle& r, const Lanes& l) { return MulLazy(b, r.r, r.r_high, l); }

// A twiddle w broadcast with w' = floor(w 2^32 / q) (a pair of NttRoots::shoup), for
// Shoup's product: b w - floor(b w' / 2^32) q is b w mod q in [0, 2q) for any b < 2^32,
// so it is taken modulo 2^32 (2q < 2^32). Two 32 x 32 -> 64-bit multiplies for the high
// halves and two low products, where Montgomery's takes six multiplies.
struct ShoupTwiddle {
  __m512i w, w_shoup;
};
inline ShoupTwiddle PairAt(const std::uint32_t* pairs, std::size_t j) {
  return {_mm512_set1_epi32(static_cast<int>(pairs[2 * j])), _mm512_set1_epi32(static_cast<int>(pairs[2 * j + 1]))};
}
inline __m512i MulLazy(__m512i b, const ShoupTwiddle& w, const Lanes& l) {
  const __m512i even = _mm512_mul_epu32(b, w.w_shoup);
  const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(b, 32), w.w_shoup);
  const __m512i high = _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd);
  return _mm512_sub_epi32(_mm512_mullo_epi32(b, w.w), _mm512_mullo_epi32(high, l.q));
}

// The twiddle tables of a transform: Montgomery's for the last rounds, Shoup's pairs for
// the rounds with one twiddle per block (blocks of 64 points or more).
struct Tables {
  const std::uint32_t* roots;
  const std::uint32_t* pairs;
};

// The butterflies: forward (a, b) -> (a + r b, a - r b), inverse (a + b, (a - b) r), the
// *ByOne forms for r = 1. Strict (kLazy false): entries and results in [0, q). Lazy, for
// 4q < 2^32: the forward takes and gives values in [0, 4q), the inverse in [0, 2q),
// congruent to the strict results; Finish brings a lazy value of [0, 4q) to [0, q).
// Forward: a reduced to [0, 2q) and r b < 4q q < q 2^32 to [0, 2q) by MulLazy, so
// a + r b < 4q and a - r b + 2q is in (0, 4q). Inverse: a + b < 4q is reduced to
// [0, 2q), and a - b + 2q in (0, 4q) times r < q is within MulLazy's bound.
template <bool kLazy, typename T>
inline void Forward(__m512i& a, __m512i& b, const T& r, const Lanes& l) {
  if constexpr (kLazy) {
    const __m512i lo = ReduceTwice(a, l), rb = MulLazy(b, r, l);
    a = _mm512_add_epi32(lo, rb);
    b = _mm512_add_epi32(_mm512_sub_epi32(lo, rb), l.twice_q);
  } else {
    const __m512i rb = Reduce(MulLazy(b, r, l), l);
    b = Sub(a, rb, l);
    a = Add(a, rb, l);
  }
}

template <bool kLazy>
inline void ForwardByOne(__m512i& a, __m512i& b, const Lanes& l) {
  if constexpr (kLazy) {
    const __m512i lo = ReduceTwice(a, l), hi = ReduceTwice(b, l);
    a = _mm512_add_epi32(lo, hi);
    b = _mm512_add_epi32(_mm512_sub_epi32(lo, hi), l.twice_q);
  } else {
    const __m512i d = Sub(a, b, l);
    a = Add(a, b, l);
    b = d;
  }
}

template <bool kLazy, typename T>
inline void Inverse(__m512i& a, __m512i& b, const T& r, const Lanes& l) {
  if constexpr (kLazy) {
    const __m512i d = _mm512_add_epi32(_mm512_sub_epi32(a, b), l.twice_q);
    a = ReduceTwice(_mm512_add_epi32(a, b), l);
    b = MulLazy(d, r, l);
  } else {
    const __m512i d = Sub(a, b, l);
    a = Add(a, b, l);
    b = Reduce(MulLazy(d, r, l), l);
  }
}

template <bool kLazy>
inline void InverseByOne(__m512i& a, __m512i& b, const Lanes& l) {
  if constexpr (kLazy) {
    const __m512i d = _mm512_add_epi32(_mm512_sub_epi32(a, b), l.twice_q);
    a = ReduceTwice(_mm512_add_epi32(a, b), l);
    b = ReduceTwice(d, l);
  } else {
    ForwardByOne<false>(a, b, l);
  }
}

template <bool kLazy>
inline __m512i Finish(__m512i x, const Lanes& l) {
  if constexpr (kLazy) return Reduce(ReduceTwice(x, l), l);
  return x;
}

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
  return k == 0 ? PerLane(r) : Twiddle{r, r};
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
      Forward<kLazy>(a[i], b[i], Spread(roots + first_block * (size / (2 * h)) + (c + 32 * i) / (2 * h), k, t), l);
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
      Inverse<kLazy>(a[i], b[i], Spread(inverse_roots + first_block * (size / (2 * h)) + (c + 32 * i) / (2 * h), k, t),
                     l);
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
    const ShoupTwiddle r = PairAt(pairs, j);
    const bool one = pairs[2 * j] == 1;
    std::uint32_t* lo = x + 2 * h * j;
    std::uint32_t* hi = lo + h;
    for (std::size_t i = 0; i < h; i += 16) {
      __m512i a = _mm512_loadu_si512(lo + i), b = _mm512_loadu_si512(hi + i);
      if constexpr (kForward) {
        one ? ForwardByOne<kLazy>(a, b, l) : Forward<kLazy>(a, b, r, l);
      } else {
        one ? InverseByOne<kLazy>(a, b, l) : Inverse<kLazy>(a, b, r, l);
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
          ForwardByOne<kLazy>(x0, x2, l);
          ForwardByOne<kLazy>(x1, x3, l);
          ForwardByOne<kLazy>(x0, x1, l);
        } else {
          Forward<kLazy>(x0, x2, r, l);
          Forward<kLazy>(x1, x3, r, l);
          Forward<kLazy>(x0, x1, r0, l);
        }
        Forward<kLazy>(x2, x3, r1, l);
      } else {
        if constexpr (kOne) {
          InverseByOne<kLazy>(x0, x1, l);
        } else {
          Inverse<kLazy>(x0, x1, r0, l);
        }
        Inverse<kLazy>(x2, x3, r1, l);
        if constexpr (kOne) {
          InverseByOne<kLazy>(x0, x2, l);
          InverseByOne<kLazy>(x1, x3, l);
        } else {
          Inverse<kLazy>(x0, x2, r, l);
          Inverse<kLazy>(x1, x3, r, l);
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
    const ShoupTwiddle r = PairAt(pairs, j), r0 = PairAt(halves, 2 * j), r1 = PairAt(halves, 2 * j + 1);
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

// Lazy butterflies need 4q < 2^32.
bool LazyFits(const NttPrime& prime) { return prime.q < (std::uint32_t{1} << 30); }

}  // namespace

void ForwardAvx512(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block) {
  if (x.size() < kAvx512MinLength) return ForwardPortable(t, x, first_block);
  const Lanes l = LanesOf(t.prime);
  const Tables tables{t.roots.data(), t.shoup.data()};
  if (LazyFits(t.prime)) return ForwardSegment<true>(x.data(), x.size(), first_block, tables, l);
  ForwardSegment<false>(x.data(), x.size(), first_block, tables, l);
}

void InverseAvx512(const NttRoots& t, std::span<std::uint32_t> x) {
  if (x.size() < kAvx512MinLength) return InversePortable(t, x);
  const Lanes l = LanesOf(t.prime);
  const Tables tables{t.inverse_roots.data(), t.inverse_shoup.data()};
  if (LazyFits(t.prime)) return InverseSegment<true>(x.data(), x.size(), 0, tables, l, true);
  InverseSegment<false>(x.data(), x.size(), 0, tables, l, true);
}

void PointwiseAvx512(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b) {
  const Lanes l = LanesOf(prime);
  std::size_t i = 0;
  for (; i + 16 <= a.size(); i += 16)
    _mm512_storeu_si512(a.data() + i, Mul(_mm512_loadu_si512(a.data() + i), _mm512_loadu_si512(b.data() + i), l));
  PointwisePortable(prime, a.subspan(i), b.subspan(i));
}

void PointwiseAndSumAvx512(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                           std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b) {
  const Lanes l = LanesOf(t.prime);
  const __m512i ka = _mm512_set1_epi32(static_cast<int>(k_a)), kb = _mm512_set1_epi32(static_cast<int>(k_b));
  // The points of sixteen outputs from eight roots: each root twice, negated in the odd lanes.
  const __m512i twice = _mm512_set_epi32(7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
  std::size_t i = 0;
  for (; i + 16 <= a.size(); i += 16) {
    const __m256i roots = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.roots.data() + i / 2));
    const __m512i r = _mm512_permutexvar_epi32(twice, _mm512_castsi256_si512(roots));
    const __m512i w = _mm512_mask_sub_epi32(r, 0xAAAA, l.q, r);
    const __m512i x = _mm512_loadu_si512(a.data() + i), y = _mm512_loadu_si512(b.data() + i);
    const __m512i p = Mul(x, y, l);
    const __m512i g = Add(y, Mul(p, w, l), l);
    _mm512_storeu_si512(sum.data() + i, Add(Mul(x, ka, l), Mul(g, kb, l), l));
    _mm512_storeu_si512(a.data() + i, p);
  }
  PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, i);
}

void LoadAvx512(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
                std::span<std::uint32_t> out) {
  const Lanes l = LanesOf(prime);
  const __m512i h = _mm512_set1_epi32(static_cast<int>(high)), w = _mm512_set1_epi32(static_cast<int>(low));
  // The low and the high halves of sixteen words from two vectors of eight.
  const __m512i lows = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i highs = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  auto load = [&](__m512i first, __m512i second) {
    const __m512i lo = _mm512_permutex2var_epi32(first, lows, second);
    const __m512i hi = _mm512_permutex2var_epi32(first, highs, second);
    // Words below 2^32, as residues of a modulus below 2^32 are, need one product.
    if (_mm512_test_epi32_mask(hi, hi) == 0) return Mul(lo, w, l);
    return Add(Mul(hi, h, l), Mul(lo, w, l), l);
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

void DigitsAvx512(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  const std::size_t k = radix.primes.size();
  for (std::size_t i = 0; i < count; i += 16) {
    // The last few by masks, which neither read nor write past the rows' ends; the others
    // by plain loads and stores, as a masked store is not forwarded to the next digit's
    // loads.
    const bool whole = count - i >= 16;
    const auto mask = static_cast<__mmask16>(whole ? 0xFFFF : (1u << (count - i)) - 1);
    auto load = [&](const std::uint32_t* p) { return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi32(mask, p); };
    // As DigitsPortable, lazily (4 q_j < 2^32): the digits d_t < q_t < 2 q_j unreduced and
    // Horner's sum kept in [0, 2 q_j): MulLazy(sum, radix) + d_t < 4 q_j, reduced to
    // [0, 2 q_j); then r_j - sum + 2 q_j is in (0, 3 q_j), and its MulLazy by the scale
    // reduced once more.
    for (std::size_t j = 1; j < k; ++j) {
      const Lanes l = LanesOf(radix.primes[j]);
      __m512i sum = load(rows + (j - 1) * stride + i);
      for (std::size_t t = j - 1; t-- > 0;) {
        const Twiddle w = Broadcast(radix.radix[j * k + t]);
        sum = ReduceTwice(_mm512_add_epi32(MulLazy(sum, w.r, w.r_high, l), load(rows + t * stride + i)), l);
      }
      std::uint32_t* r = rows + j * stride + i;
      const Twiddle scale = Broadcast(radix.scale[j]);
      const __m512i difference = _mm512_add_epi32(_mm512_sub_epi32(load(r), sum), l.twice_q);
      const __m512i digit = Reduce(MulLazy(difference, scale.r, scale.r_high, l), l);
      whole ? _mm512_storeu_si512(r, digit) : _mm512_mask_storeu_epi32(r, mask, digit);
    }
  }
}

}  // namespace solver::ntt_kernels
