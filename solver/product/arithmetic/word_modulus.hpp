#pragma once
// Residues modulo a word p, 2 <= p <= 2^63, without a division: WordModulus reduces
// products of two residues (128-bit values below p * 2^64), the fold's Barrett single words.
// The product tree (solver/product/tree/tree.hpp) and the CRT reconstruction
// (solver/product/crt/crt.hpp) reduce with them.

#include <cstdint>

#include "solver/fold/barrett.hpp"
#include "solver/product/arithmetic/arithmetic.hpp"

namespace solver {

// Residues modulo p, 2 <= p <= 2^63, with a 128 by 64-bit division replaced by a
// multiplication (Moller and Granlund, "Improved division by invariant integers",
// 2011): p is shifted to d = p * 2^shift with its top bit set, and
// v = floor((2^128 - 1) / d) - 2^64.
struct WordModulus {
  std::uint64_t p;
  int shift;
  std::uint64_t d;
  std::uint64_t v;
};

// The constants of p, 2 <= p <= 2^63. O(1).
WordModulus MakeWordModulus(std::uint64_t p);

struct QuotientAndRemainder {
  std::uint64_t quotient, remainder;
};

// floor(u / d) and u mod d for u < d * 2^64, the quotient a word as u's high word is
// below d. O(1), no division.
static inline QuotientAndRemainder DivideNormalized(unsigned __int128 u, const WordModulus& m) {
  using U = unsigned __int128;
  const auto u1 = static_cast<std::uint64_t>(u >> 64), u0 = static_cast<std::uint64_t>(u);
  // (v + 2^64) * u1 + u0 < 2^128 for u1 < d, so qq does not wrap.
  const U qq = U{m.v} * u1 + u;
  std::uint64_t q1 = static_cast<std::uint64_t>(qq >> 64) + 1;
  const auto q0 = static_cast<std::uint64_t>(qq);
  std::uint64_t r = u0 - q1 * m.d;  // the remainder of the estimate q1, modulo 2^64
  if (r > q0) r += m.d, --q1;       // q1 was one too large
  if (r >= m.d) r -= m.d, ++q1;     // q1 was one too small
  return {q1, r};
}

// u mod d, as DivideNormalized. Values kept times 2^shift are residues modulo d: for
// u = 2^shift x, u mod d = 2^shift (x mod p). O(1), no division, and no branch: the
// first correction, needed for about half of all values, is added under a mask, where
// a branch would be mispredicted about as often.
static inline std::uint64_t RemNormalized(unsigned __int128 u, const WordModulus& m) {
  using U = unsigned __int128;
  const auto u1 = static_cast<std::uint64_t>(u >> 64), u0 = static_cast<std::uint64_t>(u);
  const U qq = U{m.v} * u1 + u;  // as DivideNormalized
  const std::uint64_t q1 = static_cast<std::uint64_t>(qq >> 64) + 1;
  std::uint64_t r = u0 - q1 * m.d;
  r += m.d & (std::uint64_t{0} - static_cast<std::uint64_t>(r > static_cast<std::uint64_t>(qq)));
  return r >= m.d ? r - m.d : r;
}

// x mod p for x < p * 2^64. O(1), no division: u = x * 2^shift < d * 2^64 (it does not
// wrap, as d * 2^64 <= 2^128) goes to RemNormalized.
static inline std::uint64_t RemWide(unsigned __int128 x, const WordModulus& m) {
  return RemNormalized(x << m.shift, m) >> m.shift;
}

// (a * b + c) mod p for a, b < p and any c < 2^64: a * b + c < p^2 + 2^64 <= p * 2^64
// for 2 <= p <= 2^63 (p^2 <= p * 2^63 and 2^64 <= p * 2^63). O(1).
static inline std::uint64_t MulAddMod(std::uint64_t a, std::uint64_t b, std::uint64_t c, const WordModulus& m) {
  return RemWide(static_cast<unsigned __int128>(a) * b + c, m);
}

// A factor w < p of many products modulo p, 2 <= p <= 2^63, with w' = floor(w 2^64 / p)
// (Shoup's products). w' < 2^64 as w < p.
struct ShoupFactor {
  std::uint64_t w, w_quotient;
};

// The factor w < p. O(1), no division: w 2^64 / p = (w 2^shift) 2^64 / d, and
// w 2^shift < d, within DivideNormalized's range.
static inline ShoupFactor MakeShoupFactor(std::uint64_t w, const WordModulus& m) {
  return {w, DivideNormalized(static_cast<unsigned __int128>(w << m.shift) << 64, m).quotient};
}

// x w mod p in [0, 2p) for any word x. With q = floor(x w' / 2^64), as
// w 2^64 / p - 1 < w' <= w 2^64 / p, x w / p - 2 < q <= x w / p, so x w - q p is in
// [0, 2p), below 2^64: taken modulo 2^64 it is exact. O(1), three multiplies.
static inline std::uint64_t MulShoupLazy(std::uint64_t x, const ShoupFactor& f, std::uint64_t p) {
  const auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) * f.w_quotient) >> 64);
  return x * f.w - q * p;
}

// x mod M for any word x, with b = MakeBarrett(M) (solver/fold/barrett.hpp, the one
// reciprocal of fold and product), 1 <= M <= 2^63. O(1), no division.
//
// BarrettRem's steps 2-4 for any x < 2^64: with R = b.reciprocal, R M > 2^64 - 1 - M, so
// x / M - x R / 2^64 = x (2^64 - R M) / (M 2^64) <= x / 2^64 < 1; the estimate
// q = floor(x R / 2^64) is floor(x / M) or one less, and x - q M < 2M <= 2^64.
static inline std::uint64_t RemWord(std::uint64_t x, const Barrett& b) {
  const auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(x) * b.reciprocal) >> 64);
  const std::uint64_t r = x - q * b.magnitude;
  return r >= b.magnitude ? r - b.magnitude : r;
}

}  // namespace solver
