#pragma once
// The arithmetic of ntt.hpp modulo an odd q < 2^31 in vectors of 32-bit lanes, lane by
// lane, written once for every instruction set: a Montgomery product from two
// 32 x 32 -> 64-bit multiplies of the even and of the odd lanes, and every reduction
// of a value below 2q as min(s, s - q) (s - q wraps above s when s < q). Modulo primes
// below 2^30 the butterflies are lazy (values kept below 2q or 4q, reduced in the last
// round; Butterfly); a block whose twiddle is 1 skips the product (ButterflyByOne).
//
// Each template takes a lane traits type V, defined for an instruction set (AVX2's in
// montgomery_lanes_avx2.hpp, AVX-512's in montgomery_lanes_avx512.hpp, the tests' emulated
// lanes in tests/testing/emulated_lanes.hpp) with the vector type and the handful of
// operations below:
//   Vec, kLanes                  the vector type, its number of 32-bit lanes;
//   Set1(x)                      x in every lane;
//   Add32, Sub32, Min32          lane-wise a + b, a - b mod 2^32, unsigned min(a, b);
//   Add64                        a + b in the 64-bit lanes;
//   MulEven(a, b)                the 64-bit products of the even 32-bit lanes;
//   OddDown(a)                   the odd lanes moved to the even ones (a >> 32 as
//                                64-bit lanes);
//   MulLow(a, b)                 lane-wise a b mod 2^32;
//   BlendOdd(even, odd)          the even lanes of `even` with the odd lanes of `odd`;
//   Load(p), Store(p, v)         kLanes words at p, unaligned;
//   AllZero(a)                   whether every lane of a is 0;
//   RootPoints(roots, q)         the points of kLanes outputs of PointwiseProductAndSum
//                                from kLanes / 2 roots: each root twice, negated (q - r)
//                                in the odd lanes.
// Included by the files compiled for those instruction sets (ntt_avx2.cpp and
// leaves_avx2.cpp on the Avx2 traits, ntt_avx512.cpp on Avx512) and by the tests, each
// instantiating the templates on its own traits type; everything here has internal
// linkage, so the objects compiled with different flags share no definition.

#include <cstddef>
#include <cstdint>

#include "solver/product/transform/ntt.hpp"

namespace solver::montgomery_lanes {
namespace {

template <typename V>
struct Lanes {
  typename V::Vec q, q_inv_neg, twice_q;
};

// For any odd q < 2^31 with q_inv_neg = -1 / q mod 2^32, as ntt.hpp's MontMul.
template <typename V>
Lanes<V> LanesOf(std::uint32_t q, std::uint32_t q_inv_neg) {
  return {V::Set1(q), V::Set1(q_inv_neg), V::Set1(2 * q)};
}
template <typename V>
Lanes<V> LanesOf(const NttPrime& prime) {
  return LanesOf<V>(prime.q, prime.q_inv_neg);
}

// s mod q to [0, q) for s < 2q.
template <typename V>
inline typename V::Vec Reduce(typename V::Vec s, const Lanes<V>& l) {
  return V::Min32(s, V::Sub32(s, l.q));
}
// s mod q to [0, 2q) for s < 4q < 2^32 (s - 2q wraps above s when s < 2q).
template <typename V>
inline typename V::Vec ReduceTwice(typename V::Vec s, const Lanes<V>& l) {
  return V::Min32(s, V::Sub32(s, l.twice_q));
}
// (a + b) mod q and (a - b) mod q in [0, q) for a, b < q (d = a - b wraps above
// d + q when a < b).
template <typename V>
inline typename V::Vec Add(typename V::Vec a, typename V::Vec b, const Lanes<V>& l) {
  return Reduce(V::Add32(a, b), l);
}
template <typename V>
inline typename V::Vec Sub(typename V::Vec a, typename V::Vec b, const Lanes<V>& l) {
  const typename V::Vec d = V::Sub32(a, b);
  return V::Min32(d, V::Add32(d, l.q));
}

// MontMul in every lane without its last subtraction: u in [0, 2q) for a b < q 2^32.
// b_high holds b's odd lanes in the even ones (b >> 32 as 64-bit lanes; b itself for a
// value broadcast to every lane). The even lanes' 64-bit sums t + m q keep u in their
// high halves, so they are shifted down; the odd lanes' are in place.
template <typename V>
inline typename V::Vec MulLazy(typename V::Vec a, typename V::Vec b, typename V::Vec b_high, const Lanes<V>& l) {
  const typename V::Vec even = V::MulEven(a, b);
  const typename V::Vec odd = V::MulEven(V::OddDown(a), b_high);
  const typename V::Vec even_sum = V::Add64(even, V::MulEven(V::MulEven(even, l.q_inv_neg), l.q));
  const typename V::Vec odd_sum = V::Add64(odd, V::MulEven(V::MulEven(odd, l.q_inv_neg), l.q));
  return V::BlendOdd(V::OddDown(even_sum), odd_sum);
}

// MontMul in every lane.
template <typename V>
inline typename V::Vec Mul(typename V::Vec a, typename V::Vec b, const Lanes<V>& l) {
  return Reduce(MulLazy(a, b, V::OddDown(b), l), l);
}

// A twiddle per lane, with its odd lanes shifted down for MulLazy.
template <typename V>
struct Twiddle {
  typename V::Vec r, r_high;
};
template <typename V>
inline Twiddle<V> Broadcast(std::uint32_t r) {
  const typename V::Vec v = V::Set1(r);
  return {v, v};
}
template <typename V>
inline Twiddle<V> PerLane(typename V::Vec r) {
  return {r, V::OddDown(r)};
}
template <typename V>
inline typename V::Vec MulLazy(typename V::Vec b, const Twiddle<V>& r, const Lanes<V>& l) {
  return MulLazy(b, r.r, r.r_high, l);
}

// Shoup's product by a factor w < q with w' = floor(w 2^32 / q) in each lane:
// b w - floor(b w' / 2^32) q is b w mod q in [0, 2q) for any b < 2^32, so it is taken
// modulo 2^32 (2q < 2^32). With h = floor(b w' / 2^32), 0 <= b w / q - h <
// b w / q - b w' / 2^32 + 1 = b (w 2^32 mod q) / (q 2^32) + 1 < 2. w_shoup_high holds
// the odd lanes of w' in the even ones (w' itself for a factor broadcast to every
// lane). Two 32 x 32 -> 64-bit multiplies for the high halves and two low products,
// where Montgomery's takes six multiplies.
template <typename V>
inline typename V::Vec MulLazy(typename V::Vec b, typename V::Vec w, typename V::Vec w_shoup,
                               typename V::Vec w_shoup_high, const Lanes<V>& l) {
  const typename V::Vec even = V::MulEven(b, w_shoup);
  const typename V::Vec odd = V::MulEven(V::OddDown(b), w_shoup_high);
  const typename V::Vec high = V::BlendOdd(V::OddDown(even), odd);
  return V::Sub32(V::MulLow(b, w), V::MulLow(high, l.q));
}

// A twiddle w broadcast with w' (a pair of NttRoots::shoup).
template <typename V>
struct ShoupTwiddle {
  typename V::Vec w, w_shoup;
};
template <typename V>
inline ShoupTwiddle<V> PairAt(const std::uint32_t* pairs, std::size_t j) {
  return {V::Set1(pairs[2 * j]), V::Set1(pairs[2 * j + 1])};
}
template <typename V>
inline typename V::Vec MulLazy(typename V::Vec b, const ShoupTwiddle<V>& w, const Lanes<V>& l) {
  return MulLazy(b, w.w, w.w_shoup, w.w_shoup, l);
}
// b w mod q in [0, q).
template <typename V>
inline typename V::Vec Mul(typename V::Vec b, const ShoupTwiddle<V>& w, const Lanes<V>& l) {
  return Reduce(MulLazy(b, w, l), l);
}

// A factor per lane with its w', for a value that many products take. w' comes from
// w 2^32 mod q: as w 2^32 = w' q + (w 2^32 mod q) with w' < 2^32 (w < q) and q odd,
// w' = (w 2^32 mod q) q_inv_neg mod 2^32, one 32-bit product.
template <typename V>
struct ShoupFactor {
  typename V::Vec w, w_shoup, w_shoup_high;
};
// For w < q in each lane, r2 the Twiddle of 2^64 mod q: w 2^32 mod q = MontMul(w, r2).
template <typename V>
inline ShoupFactor<V> ShoupFactorOf(typename V::Vec w, const Twiddle<V>& r2, const Lanes<V>& l) {
  const typename V::Vec w_shoup = V::MulLow(Reduce(MulLazy(w, r2, l), l), l.q_inv_neg);
  return {w, w_shoup, V::OddDown(w_shoup)};
}
template <typename V>
inline typename V::Vec MulLazy(typename V::Vec b, const ShoupFactor<V>& w, const Lanes<V>& l) {
  return MulLazy(b, w.w, w.w_shoup, w.w_shoup_high, l);
}

// The butterfly of ntt.hpp on each lane: forward (a, b) -> (a + r b, a - r b), inverse
// (a + b, (a - b) r); ButterflyByOne for r = 1. Strict (kLazy false): entries and
// results in [0, q). Lazy, for 4q < 2^32: the forward takes and gives values in
// [0, 4q), the inverse in [0, 2q), congruent to the strict results; Finish brings a
// lazy value of [0, 4q) to [0, q).
// Forward: a reduced to [0, 2q) and r b < 4q q < q 2^32 to [0, 2q) by MulLazy, so
// a + r b < 4q and a - r b + 2q is in (0, 4q). Inverse: a + b < 4q is reduced to
// [0, 2q), and a - b + 2q in (0, 4q) times r < q is within MulLazy's bound.
template <bool kForward, bool kLazy, typename V, typename T>
inline void Butterfly(typename V::Vec& a, typename V::Vec& b, const T& r, const Lanes<V>& l) {
  if constexpr (kForward && kLazy) {
    const typename V::Vec lo = ReduceTwice(a, l), rb = MulLazy(b, r, l);
    a = V::Add32(lo, rb);
    b = V::Add32(V::Sub32(lo, rb), l.twice_q);
  } else if constexpr (kForward) {
    const typename V::Vec rb = Reduce(MulLazy(b, r, l), l);
    b = Sub(a, rb, l);
    a = Add(a, rb, l);
  } else if constexpr (kLazy) {
    const typename V::Vec d = V::Add32(V::Sub32(a, b), l.twice_q);
    a = ReduceTwice(V::Add32(a, b), l);
    b = MulLazy(d, r, l);
  } else {
    const typename V::Vec d = Sub(a, b, l);
    a = Add(a, b, l);
    b = Reduce(MulLazy(d, r, l), l);
  }
}

template <bool kForward, bool kLazy, typename V>
inline void ButterflyByOne(typename V::Vec& a, typename V::Vec& b, const Lanes<V>& l) {
  if constexpr (kForward && kLazy) {  // both reduced to [0, 2q) first
    const typename V::Vec lo = ReduceTwice(a, l), hi = ReduceTwice(b, l);
    a = V::Add32(lo, hi);
    b = V::Add32(V::Sub32(lo, hi), l.twice_q);
  } else if constexpr (kLazy) {  // both results reduced after
    const typename V::Vec d = V::Add32(V::Sub32(a, b), l.twice_q);
    a = ReduceTwice(V::Add32(a, b), l);
    b = ReduceTwice(d, l);
  } else {
    const typename V::Vec d = Sub(a, b, l);
    a = Add(a, b, l);
    b = d;
  }
}

// Whether the lazy butterflies apply modulo prime: 4q < 2^32.
inline bool LazyFits(const NttPrime& prime) { return prime.q < (std::uint32_t{1} << 30); }

// The twiddle 1, whose butterflies skip the product.
struct One {};
template <bool kForward, bool kLazy, typename V>
inline void Butterfly(typename V::Vec& a, typename V::Vec& b, One, const Lanes<V>& l) {
  ButterflyByOne<kForward, kLazy>(a, b, l);
}

template <bool kLazy, typename V>
inline typename V::Vec Finish(typename V::Vec x, const Lanes<V>& l) {
  if constexpr (kLazy) return Reduce(ReduceTwice(x, l), l);
  return x;
}

// LoadWords' value of the word hi 2^32 + lo in each lane, MontMul(hi, high) +
// MontMul(lo, low) mod q in [0, q) for high, low < q (each half < 2^32, so both products
// are within MontMul's bound). Words below 2^32, as residues of a modulus below 2^32
// are, need one product.
template <typename V>
inline typename V::Vec WordValues(typename V::Vec lo, typename V::Vec hi, typename V::Vec high, typename V::Vec low,
                                  const Lanes<V>& l) {
  if (V::AllZero(hi)) return Mul(lo, low, l);
  return Add(Mul(hi, high, l), Mul(lo, low, l), l);
}

// A constant c < q by which MontMul multiplies, as the ShoupTwiddle of w = c / 2^32 mod q
// = MontMul(c, 1): w 2^32 mod q is c, so w' = c q_inv_neg mod 2^32 (ShoupFactor). One
// scalar MontMul and one 32-bit product.
template <typename V>
inline ShoupTwiddle<V> ShoupOfMontgomeryFactor(std::uint32_t c, const NttPrime& prime) {
  return {V::Set1(MontMul(c, 1, prime)), V::Set1(c * prime.q_inv_neg)};  // wraps modulo 2^32, as meant
}

// WordValues with high and low as ShoupOfMontgomeryFactor gives them: the same values,
// each product by MulLazy (in [0, 2q) for any half) reduced to [0, q) before the sum.
template <typename V>
inline typename V::Vec WordValues(typename V::Vec lo, typename V::Vec hi, const ShoupTwiddle<V>& high,
                                  const ShoupTwiddle<V>& low, const Lanes<V>& l) {
  if (V::AllZero(hi)) return Reduce(MulLazy(lo, low, l), l);
  return Add(Reduce(MulLazy(hi, high, l), l), Reduce(MulLazy(lo, low, l), l), l);
}

// PointwiseProduct's a[i] <- MontMul(a[i], b[i]) for i below the returned count, the
// largest multiple of kLanes up to n, kLanes at a time.
template <typename V>
inline std::size_t Pointwise(const NttPrime& prime, std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
  const Lanes<V> l = LanesOf<V>(prime);
  std::size_t i = 0;
  for (; i + V::kLanes <= n; i += V::kLanes) V::Store(a + i, Mul(V::Load(a + i), V::Load(b + i), l));
  return i;
}

// PointwiseProductAndSum's outputs i ... i + kLanes - 1 (i a multiple of kLanes, `roots`
// those of output 0): sum written, the product returned. k_a and k_b broadcast, as
// vectors for Montgomery's products or as ShoupOfMontgomeryFactor's twiddles, which
// give the same residues.
template <typename V, typename K>
inline typename V::Vec ProductAndSumAt(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                       const std::uint32_t* roots, const K& k_a, const K& k_b, std::size_t i,
                                       const Lanes<V>& l) {
  const typename V::Vec w = V::RootPoints(roots + i / 2, l.q);
  const typename V::Vec x = V::Load(a + i), y = V::Load(b + i);
  const typename V::Vec p = Mul(x, y, l);
  const typename V::Vec g = Add(y, Mul(p, w, l), l);
  V::Store(sum + i, Add(Mul(x, k_a, l), Mul(g, k_b, l), l));
  return p;
}

// The steps of Garner's digits modulo q_j, as DigitsPortable, lazily (4 q_j < 2^32), the
// factors radix and scale (MixedRadix's) as Twiddles of their Montgomery forms or as
// ShoupTwiddles of their pairs, MulLazy in [0, 2 q_j) either way (Montgomery's as
// sum radix < 2 q_j q_j and difference scale < 3 q_j q_j are below q_j 2^32, Shoup's for
// any value below 2^32): the digits d_t < q_t < 2 q_j unreduced and Horner's sum kept in
// [0, 2 q_j): MulLazy(sum, radix) + d_t < 4 q_j, reduced to [0, 2 q_j) (HornerStep);
// then r_j - sum + 2 q_j is in (0, 3 q_j), and its MulLazy by the scale reduced once
// more, the digit d_j in [0, q_j) (DigitOf).
template <typename V, typename T>
inline typename V::Vec HornerStep(typename V::Vec sum, const T& radix, typename V::Vec digit, const Lanes<V>& l) {
  return ReduceTwice(V::Add32(MulLazy(sum, radix, l), digit), l);
}
template <typename V, typename T>
inline typename V::Vec DigitOf(typename V::Vec residue, typename V::Vec sum, const T& scale, const Lanes<V>& l) {
  const typename V::Vec difference = V::Add32(V::Sub32(residue, sum), l.twice_q);
  return Reduce(MulLazy(difference, scale, l), l);
}

}  // namespace
}  // namespace solver::montgomery_lanes
