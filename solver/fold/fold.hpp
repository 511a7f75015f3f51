#pragma once
// Elementary symmetric sums folded value by value, reduced step by step with a
// truncating remainder, all in wrapping signed 64-bit arithmetic.
//
// A case holds values x_1 ... x_n (n >= 1) and a modulus m. The table t starts as
// [x_1] (stored as read, never reduced). Folding x_i (i = 2 ... n) appends
// t[i-1] = (t[i-2] * x_i) rem m, then for j = i-2 down to 1 sets
// t[j] = (t[j-1] * x_i + t[j]) rem m, then t[0] = (t[0] + x_i) rem m.
// Products and sums wrap modulo 2^64; "rem" takes the sign of the dividend and is
// smaller than |m| in magnitude; the sign of m does not matter.

#include <cstdint>
#include <span>
#include <vector>

namespace solver {

// The helpers below have internal linkage (static): a file compiled for a vector
// instruction set (solver/fold/fold_kernel_fma.cpp and the like) gets its own copy, and
// the linker can never pick that copy for portable code.

// Two's-complement wrapping product and sum, computed in unsigned arithmetic so that
// no signed overflow occurs; the conversion back to int64 is modular since C++20.
static constexpr std::int64_t WrapMul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
static constexpr std::int64_t WrapAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// v as a sign mask and a magnitude: sign is all ones when v < 0, else 0, and
// magnitude = |v| <= 2^63 (INT64_MIN gives 2^63), with no branch.
struct SignMagnitude {
  std::uint64_t sign;
  std::uint64_t magnitude;
};
static constexpr SignMagnitude SplitSign(std::int64_t v) {
  const std::uint64_t sign = 0 - (static_cast<std::uint64_t>(v) >> 63);
  return {sign, (static_cast<std::uint64_t>(v) ^ sign) - sign};  // -v mod 2^64 when negative
}
// The inverse of SplitSign for magnitude <= 2^63: magnitude, or -magnitude when sign
// is all ones (2^63 then gives INT64_MIN; the conversion is modular).
static constexpr std::int64_t ApplySign(std::uint64_t magnitude, std::uint64_t sign) {
  return static_cast<std::int64_t>((magnitude ^ sign) - sign);
}

// |m| as an unsigned value, 1 <= result <= 2^63 for m != 0 (INT64_MIN gives 2^63).
static constexpr std::uint64_t Magnitude(std::int64_t m) { return SplitSign(m).magnitude; }

// v rem m, truncating: the result r has the sign of v (or is 0), |r| < |m|, and
// v - r is a multiple of m. Requires m != 0. Any v rem +-1 is 0, INT64_MIN included:
// the division is done on magnitudes, so INT64_MIN / -1 never traps.
static constexpr std::int64_t TruncRem(std::int64_t v, std::int64_t m) {
  const SignMagnitude s = SplitSign(v);
  return ApplySign(s.magnitude % Magnitude(m), s.sign);  // the remainder is < |m| <= 2^63
}

// The plain reference: the table after folding every value, exactly as described
// above, with one hardware division per step. values.size() >= 1; m != 0 when
// values.size() >= 2. Returns values.size() entries. O(n^2) time, O(n) memory.
std::vector<std::int64_t> FoldTableReference(std::span<const std::int64_t> values, std::int64_t m);

// The largest entry of a non-empty table (signed comparison). O(n).
std::int64_t MaxEntry(std::span<const std::int64_t> table);

}  // namespace solver
