#pragma once
// The modulus of a fold, precomputed once per case, and the one scalar reduction
// step that every fold kernel takes. Like solver/fold/fold.hpp's helpers, the functions
// here are static so that each vector kernel file keeps its own copy.

#include <bit>
#include <cstdint>

#include "solver/fold/fold.hpp"

namespace solver {

// M = |m| and its reciprocals. 1 <= magnitude <= 2^63.
struct Barrett {
  std::uint64_t magnitude;   // M
  std::uint64_t reciprocal;  // floor((2^64 - 1) / M), for BarrettRem
  // A double a few ulps below 1/M, for the vector kernels' quotient estimates:
  // 1 - 9.1 * 2^-53 <= inverse_below * M <= 1 - 2.9 * 2^-53.
  double inverse_below;
};

// The Barrett data of M, 1 <= magnitude <= 2^63. O(1).
static constexpr Barrett MakeBarrett(std::uint64_t magnitude) {
  // 1.0 / M is 1/M within a relative 2^-53. One unit in the last place of a positive
  // double is a relative 2^-53 to 2^-52 of it, and the bit pattern minus one is the
  // next double towards 0 (also across a power of two), so four steps down leave the
  // band above.
  const double nearest = 1.0 / static_cast<double>(magnitude);
  return {magnitude, ~std::uint64_t{0} / magnitude, std::bit_cast<double>(std::bit_cast<std::uint64_t>(nearest) - 4)};
}

// How BarrettRem finds the quotient.
enum class Reduction {
  kBarrett,  // any M: from one 64 x 64 -> 128-bit product (steps 2 and 3 below)
  kCompare,  // M > 2^62: T <= 2^63 < 2M, so the quotient is 0 or 1 and step 4 alone finds it
};

// t rem m (truncating, as TruncRem) for any t, with b = MakeBarrett(|m|). O(1), no
// branch, no division.
//
// With T = |t| and R = b.reciprocal = floor((2^64 - 1) / M):
// 1. SplitSign gives T <= 2^63 and t's sign.
// 2. q = floor(T * R / 2^64) satisfies floor(T/M) - 1 <= q <= floor(T/M):
//    R <= (2^64 - 1)/M < 2^64/M gives T * R / 2^64 < T/M, so q <= floor(T/M);
//    R > (2^64 - 1)/M - 1 gives T * R / 2^64 > T/M - (T / 2^64) * (1 + 1/M) >= T/M - 1
//    (T / 2^64 <= 1/2, 1 + 1/M <= 2), so q >= floor(T/M) - 1.
// 3. Hence r = T - q*M lies in [0, 2M); q*M <= T, so nothing wraps, and 2M <= 2^64.
// 4. One conditional subtraction of M leaves r = T mod M < M.
// 5. ApplySign gives r or -r: the sign of t, below M in magnitude, as TruncRem.
template <Reduction kind = Reduction::kBarrett>
static inline std::int64_t BarrettRem(std::int64_t t, const Barrett& b) {
  const SignMagnitude s = SplitSign(t);
  std::uint64_t r = s.magnitude;
  if constexpr (kind == Reduction::kBarrett) {
    r -= static_cast<std::uint64_t>((static_cast<unsigned __int128>(s.magnitude) * b.reciprocal) >> 64) * b.magnitude;
  }
  r = r >= b.magnitude ? r - b.magnitude : r;
  return ApplySign(r, s.sign);
}

}  // namespace solver
