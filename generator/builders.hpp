#pragma once
// The string builders the catalogue is composed from. Apart from the process-wide
// stream of random_stream.hpp they are pure: no I/O, no state of their own. The number
// and order of their draws is part of each contract, since every later string depends
// on it.

#include <cstdint>
#include <string>

#include "generator/random_stream.hpp"

namespace generator {

// A value 0 <= result < n from two draws r1, r2 (r1 first): (r1 * (2^31 - 1) + r2)
// wrapped to 32 bits, top bit cleared, then reduced mod n. Requires n >= 1. Always
// exactly two draws, also for n == 1 (which gives 0). O(1).
inline std::int32_t Rand(std::int32_t n) {
  const auto r1 = static_cast<std::uint32_t>(Draw());
  const auto r2 = static_cast<std::uint32_t>(Draw());
  // Unsigned arithmetic: the product and sum wrap modulo 2^32 by definition.
  const std::uint32_t v = (r1 * 2147483647u + r2) & 0x7FFFFFFFu;
  return static_cast<std::int32_t>(v % static_cast<std::uint32_t>(n));
}

// The reduction mod n that Rand ends with, without a division per call: with
// r = ReciprocalOf(n), RemainderBy(v, n, r) == v % n for every v and every
// 1 <= n < 2^32 (Lemire, Kaser and Kurz, "Faster remainder by direct computation",
// 2019: r = ceil(2^64 / n), and the top 64 bits of frac(v * r / 2^64) * n are v mod n).
// Rand above is the plain reference for RandBelow below. O(1).
inline std::uint64_t ReciprocalOf(std::uint32_t n) {
  return UINT64_MAX / n + 1;  // wraps to 0 for n == 1, which then gives remainder 0
}
inline std::uint32_t RemainderBy(std::uint32_t v, std::uint32_t n, std::uint64_t reciprocal) {
  const std::uint64_t fraction = reciprocal * v;  // wraps modulo 2^64 by design
  return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * n) >> 64);
}

// Rand(n), with the same two draws and result, for r = ReciprocalOf(n). O(1).
inline std::int32_t RandBelow(std::int32_t n, std::uint64_t reciprocal) {
  const auto r1 = static_cast<std::uint32_t>(Draw());
  const auto r2 = static_cast<std::uint32_t>(Draw());
  const std::uint32_t v = (r1 * 2147483647u + r2) & 0x7FFFFFFFu;  // as in Rand
  return static_cast<std::int32_t>(RemainderBy(v, static_cast<std::uint32_t>(n), reciprocal));
}

// pattern repeated count times; empty for count <= 0. No draws.
// O(count * pattern.size()).
inline std::string GenMul(std::int32_t count, std::string pattern) {
  std::string result;
  if (count <= 0) return result;
  result.reserve(static_cast<std::size_t>(count) * pattern.size());
  for (std::int32_t i = 0; i < count; ++i) result += pattern;
  return result;
}

// max(count, 0) letters, the i-th being alphabet[Rand(alphabet.size())]. Exactly
// max(count, 0) Rand calls (2 draws each), one per letter in order, also for a
// one-letter alphabet. Requires a non-empty alphabet shorter than 2^31 letters when
// count > 0. O(count).
inline std::string GenR(std::int32_t count, std::string alphabet) {
  if (count <= 0) return {};
  std::string result(static_cast<std::size_t>(count), '\0');
  const auto size = static_cast<std::int32_t>(alphabet.size());
  const std::uint64_t reciprocal = ReciprocalOf(static_cast<std::uint32_t>(size));
  // Plain pointers stay in registers across the library calls in Draw; the strings'
  // own fields would be reloaded after each call.
  const char* const letters = alphabet.data();
  char* const out = result.data();
  for (std::int32_t i = 0; i < count; ++i) out[i] = letters[RandBelow(size, reciprocal)];
  return result;
}

// s with count random stores: each picks a position p = Rand(s.size()) first, then a
// letter 'a' + Rand(20) ('a' ... 't'), and writes it at p; later stores win. The length
// is unchanged. Exactly 2 * max(count, 0) Rand calls. Requires a non-empty s shorter
// than 2^31 letters when count > 0 (s.at guards the position). O(count).
inline std::string Noise(std::int32_t count, std::string s) {
  if (count <= 0) return s;  // s may then be empty, which has no reciprocal
  const auto size = static_cast<std::int32_t>(s.size());
  const std::uint64_t reciprocal = ReciprocalOf(static_cast<std::uint32_t>(size));
  for (std::int32_t i = 0; i < count; ++i) {
    char& slot = s.at(static_cast<std::size_t>(RandBelow(size, reciprocal)));
    slot = static_cast<char>('a' + Rand(20));
  }
  return s;
}

}  // namespace generator
