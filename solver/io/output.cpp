#include "solver/io/output.hpp"

#include <unistd.h>

#include <bit>
#include <cstring>

namespace solver {

namespace {

constexpr std::size_t kMaxAnswerBytes = 21;  // "-9223372036854775808\n"

// The eight decimal digits of 0 <= x < 10^8, leading zeros included, as the values
// 0 ... 9 in the bytes of one word, the first digit in the lowest byte. The word is
// split into lanes that each hold one part of x, and each step replaces every lane
// by its quotient and remainder in lanes of half the width: x / 10^4 and x % 10^4 in
// 32-bit lanes, then / 100 and % 100 in 16-bit lanes, then / 10 and % 10 in bytes.
// The quotients are taken by multiplying with a rounded-up reciprocal: (y * 10486)
// >> 20 = y / 100 for y < 10^4 and (y * 103) >> 10 = y / 10 for y < 100 (the excess
// is below 0.003 and 0.06, less than the 1/100 and 1/10 by which the exact quotient
// falls short of the next integer).
// No lane's product reaches the next lane: y * 10486 < 2^27 and y * 103 < 2^14.
constexpr std::uint64_t EightDigits(std::uint32_t x) {
  const std::uint64_t ten_thousands = (x / 10'000) | (std::uint64_t{x % 10'000} << 32);
  const std::uint64_t hundreds_high = ((ten_thousands * 10486) >> 20) & 0x0000007F'0000007F;
  const std::uint64_t hundreds_low = ten_thousands - 100 * hundreds_high;
  const std::uint64_t hundreds = hundreds_high | (hundreds_low << 16);
  const std::uint64_t tens_high = ((hundreds * 103) >> 10) & 0x000F000F'000F000F;
  const std::uint64_t tens_low = hundreds - 10 * tens_high;
  return tens_high | (tens_low << 8);
}

constexpr std::uint64_t kZeros = 0x30303030'30303030;  // '0' in every byte

// Stores the eight bytes of word at out, the lowest byte first.
inline void StoreEightBytes(std::uint64_t word, char* out) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, sizeof word);
}

// Writes 0 <= x < 10^8 without leading zeros (0 as "0"); stores eight bytes at out and
// returns the end of the digits.
inline char* WriteLeadingGroup(std::uint32_t x, char* out) {
  const std::uint64_t digits = EightDigits(x);
  // The lowest set bit is in the first nonzero digit's byte; the bit added in the
  // last byte makes that one count as nonzero, so that 0 keeps its last digit.
  const int leading_zeros = std::countr_zero(digits | std::uint64_t{1} << 56) / 8;
  StoreEightBytes((digits + kZeros) >> (8 * leading_zeros), out);
  return out + 8 - leading_zeros;
}

// Writes 0 <= x < 10^8 as exactly eight digits.
inline char* WriteFullGroup(std::uint32_t x, char* out) {
  StoreEightBytes(EightDigits(x) + kZeros, out);
  return out + 8;
}

}  // namespace

char* WriteDecimal(std::int64_t v, char* out) {
  constexpr std::uint64_t kGroup = 100'000'000;
  // Without branches, as signs of answers are unpredictable: sign is all ones for
  // v < 0, and (v ^ sign) - sign is then |v| in unsigned arithmetic, 2^63 for
  // INT64_MIN included (v >> 63 is an arithmetic shift in C++20).
  const auto sign = static_cast<std::uint64_t>(v >> 63);
  const std::uint64_t u = (static_cast<std::uint64_t>(v) ^ sign) - sign;
  *out = '-';
  out += sign & 1;
  // Each cast below is of a value < 10^8; u / 10^16 <= 922.
  if (u < kGroup) return WriteLeadingGroup(static_cast<std::uint32_t>(u), out);
  if (u < kGroup * kGroup) {
    out = WriteLeadingGroup(static_cast<std::uint32_t>(u / kGroup), out);
    return WriteFullGroup(static_cast<std::uint32_t>(u % kGroup), out);
  }
  const std::uint64_t rest = u % (kGroup * kGroup);
  out = WriteLeadingGroup(static_cast<std::uint32_t>(u / (kGroup * kGroup)), out);
  out = WriteFullGroup(static_cast<std::uint32_t>(rest / kGroup), out);
  return WriteFullGroup(static_cast<std::uint32_t>(rest % kGroup), out);
}

AnswerWriter::AnswerWriter(int fd, bool flush_each_line, std::size_t buffer_size)
    : fd_(fd), flush_each_line_(flush_each_line), buffer_(buffer_size) {}

bool AnswerWriter::Put(std::int64_t v) {
  if (buffer_.size() - used_ < kMaxAnswerBytes && !Flush()) return false;
  char* const begin = buffer_.data() + used_;
  char* const end = WriteDecimal(v, begin);
  *end = '\n';
  used_ += static_cast<std::size_t>(end - begin) + 1;
  return flush_each_line_ ? Flush() : write_errno_ == 0;
}

// Out of line, so that Put, which calls it once per full buffer, keeps few registers
// to save.
[[gnu::noinline]] bool AnswerWriter::Flush() {
  if (write_errno_ == 0) {
    write_errno_ =
        WriteAll([this](const char* data, std::size_t size) { return write(fd_, data, size); }, buffer_.data(), used_);
  }
  used_ = 0;
  return write_errno_ == 0;
}

}  // namespace solver
