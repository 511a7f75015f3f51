#pragma once
// The classes of eight bytes at once in a 64-bit word from LoadEightBytes
// (solver/io/number_reader.hpp), each byte's in its top bit, for the portable scanners
// of plain numbers (solver/io/plain_scan.hpp, solver/io/plain_pieces.hpp).

#include <cstdint>

namespace solver {

inline constexpr std::uint64_t kLowBits = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The top bit of each byte of v that is below 1 <= n <= 128, exactly: (b | 0x80) - n
// keeps the top bit iff (b & 0x7F) >= n, and borrows from no other byte, as
// (b | 0x80) >= n.
constexpr std::uint64_t BytesBelow(std::uint64_t v, std::uint64_t n) {
  return ~(v | ((v | kHighBits) - n * kLowBits)) & kHighBits;
}
constexpr std::uint64_t BytesEqual(std::uint64_t v, unsigned char c) { return BytesBelow(v ^ (c * kLowBits), 1); }

// The digits, the signs and the white space (0x09 ... 0x0D, 0x20) of v.
constexpr std::uint64_t DigitBytes(std::uint64_t v) { return BytesBelow(v ^ ('0' * kLowBits), 10); }
constexpr std::uint64_t SignBytes(std::uint64_t v) { return BytesEqual(v, '+') | BytesEqual(v, '-'); }
constexpr std::uint64_t SpaceBytes(std::uint64_t v) {
  return BytesEqual(v, ' ') | (BytesBelow(v, 0x0E) & ~BytesBelow(v, 0x09));
}

// The bytes marked in the top bits of a word: their sum by one multiplication (each
// byte 0 or 1, the sum at most 8, so no byte carries), which needs no popcnt.
constexpr std::uint64_t CountMarked(std::uint64_t marks) { return ((marks >> 7) * kLowBits) >> 56; }

}  // namespace solver
