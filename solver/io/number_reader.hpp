#pragma once
// Reading signed 64-bit numbers from a byte stream: NumberReader scans whole blocks in
// tight loops. It does no I/O: it is handed its bytes by a BlockSource.
//
// The rules: white space is the bytes 0x09 ... 0x0D and 0x20. A number is an optional
// single '+' or '-' followed at once by one or more digits '0' ... '9'. All its digits
// are consumed, however many; its value is taken modulo 2^64 as a signed 64-bit integer
// (2^63 reads as INT64_MIN, 2^64 - 1 as -1). The first byte that is not a digit ends
// the number and stays unread. Anything else where a number should start is a fault.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace solver {

constexpr bool IsSpace(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Eight bytes at once, the byte at the lowest address in the lowest 8 bits (so that
// numerals read the same on either byte order).
inline std::uint64_t LoadEightBytes(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The number of leading digit bytes, 0 ... 8, in eight bytes from LoadEightBytes. A
// byte is a digit when its high nibble is 3 and adding 6 keeps it 3 (0x30 ... 0x39).
// Carries run only towards later bytes and start only at a byte that is not a digit,
// so the first non-digit is always found where it is.
constexpr int LeadingDigits(std::uint64_t bytes) {
  const std::uint64_t not_digits =
      ((bytes & 0xF0F0F0F0F0F0F0F0) | (((bytes + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ^
      0x3333333333333333;
  return not_digits == 0 ? 8 : std::countr_zero(not_digits) / 8;
}

// The value of the first 1 <= count <= 8 bytes of bytes, which are digits, the first
// the most significant: 0 ... 10^count - 1. The digits are shifted to the top bytes
// (the zero bytes shifted in read as leading zeros); then pairs, quadruples and all
// eight are combined by one multiplication each, the kept lanes never exceeding their
// width. O(1).
constexpr std::uint64_t LeadingDigitsValue(std::uint64_t bytes, int count) {
  std::uint64_t v = (bytes << (64 - 8 * count)) & 0x0F0F0F0F0F0F0F0F;
  v = (v * (1 + (10 << 8))) >> 8;                            // 16-bit lanes: 10 * d0 + d1
  v = ((v & 0x00FF00FF00FF00FF) * (1 + (100 << 16))) >> 16;  // 32-bit lanes: four digits
  return ((v & 0x0000FFFF0000FFFF) * (1 + (10000ULL << 32))) >> 32;
}

// 10^k for 0 <= k <= 8.
inline constexpr std::uint64_t kPowersOfTen[9] = {1, 10, 100, 1'000, 10'000, 100'000,
                                                 1'000'000, 10'000'000, 100'000'000};

// Appends the leading digits of the eight bytes at p to magnitude, modulo 2^64, and
// returns how many there were, 0 ... 8. Appending k digits as magnitude * 10^k + their
// value wraps to the same result as k single steps. Reads exactly eight bytes. O(1).
inline int AppendLeadingDigits(const unsigned char* p, std::uint64_t& magnitude) {
  const std::uint64_t bytes = LoadEightBytes(p);
  const int digits = LeadingDigits(bytes);
  // Eight digits apart, so that the step inside long numerals is compiled with
  // constants: no variable shift and no table load.
  if (digits == 8) {
    magnitude = magnitude * kPowersOfTen[8] + LeadingDigitsValue(bytes, 8);
  } else if (digits != 0) {
    magnitude = magnitude * kPowersOfTen[digits] + LeadingDigitsValue(bytes, digits);
  }
  return digits;
}

// A place in the input, both 1-based; columns count bytes.
struct Location {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  bool operator==(const Location&) const = default;
};

enum class ReadStatus {
  kNumber,           // a number was read
  kEnd,              // the input ended where a number could start
  kNotANumber,       // a byte that cannot start a number, left unread
  kNoDigitAfterSign, // a sign followed by a non-digit or by the end of input
  kReadError,        // the source failed (see NumberReader::ReadErrno)
};

// Supplies the input block by block.
class BlockSource {
 public:
  // Stores 0 < n <= capacity bytes at buffer and returns n; returns 0 at the end of
  // the input; returns -1 on failure with the reason in errno. capacity >= 1.
  virtual long Fill(unsigned char* buffer, std::size_t capacity) = 0;

 protected:
  ~BlockSource() = default;
};

// The fast reader. It reads its source in blocks of block_size bytes; numbers and white
// space may straddle blocks and be of any length. Line and column are tracked while
// white space is skipped (a line break is always white space), so the cost per number
// is a few instructions beyond its bytes.
//
// One loop reads every token, wherever blocks end: the byte just past a block's last
// byte is kBlockEndMark, which is neither white space nor a digit, so white space and
// digit groups stop there as at any other byte, and only then is the position compared
// with the block's end. A token that reaches it is carried on into the next block by
// what was read of it (the sign and the value of its digits so far), so no bytes are
// kept and a numeral may have any number of digits.
class NumberReader {
 public:
  // block_size >= 1. The source must outlive the reader.
  NumberReader(BlockSource& source, std::size_t block_size);

  // Reads the next number into value and returns kNumber, or returns the status that
  // ends reading and leaves value unchanged. Reading stops there: Next must not be
  // called again after any status but kNumber. O(bytes consumed). Inline, as it runs
  // for every number; the rare steps (a new block, a fault) are calls.
  ReadStatus Next(std::int64_t& value);

  // After Next: the location of the token that status is about: for kNumber its first
  // byte (sign or digit); for kNotANumber and kNoDigitAfterSign the offending byte, or the
  // end of input; for kEnd just past the last byte.
  // Not meaningful after kReadError. O(1).
  Location TokenLocation() const { return {line_, location_offset_ - line_start_offset_ + 1}; }

  // After kNotANumber or kNoDigitAfterSign: the offending byte, or -1 at end of input.
  int FoundByte() const { return found_; }

  // After kReadError: the errno value the source gave.
  int ReadErrno() const { return read_errno_; }

 private:
  // Eight bytes past the block, so that an eight-byte load at any p <= end_ stays in
  // the buffer; the first of them is kBlockEndMark.
  static constexpr std::size_t kPadding = 8;
  static constexpr unsigned char kBlockEndMark = 0;

  // The first byte from p <= end_ on that is not white space, end_ at the latest
  // (kBlockEndMark is not white space); counts the line breaks passed. O(bytes skipped).
  const unsigned char* SkipSpace(const unsigned char* p) {
    for (; IsSpace(*p); ++p) {
      if (*p == '\n') {
        ++line_;
        line_start_offset_ = Offset(p) + 1;
      }
    }
    return p;
  }
  // Replaces the consumed block with the next one and marks its end. Returns false at
  // the end of the input or on failure (read_errno_ != 0), leaving an empty block.
  bool Refill();
  // Ends reading at end_, where the input ended or failed: returns status, or
  // kReadError after a failure.
  [[gnu::cold, gnu::noinline]] ReadStatus EndOfInput(ReadStatus status);
  // Ends reading at p < end_, which is not a digit: returns kNoDigitAfterSign after a
  // sign, else kNotANumber.
  [[gnu::cold, gnu::noinline]] ReadStatus NotANumber(const unsigned char* p, bool after_sign);
  std::uint64_t Offset(const unsigned char* p) const {
    return block_offset_ + static_cast<std::uint64_t>(p - buffer_.data());
  }

  BlockSource& source_;
  std::vector<unsigned char> buffer_;    // the block, then kPadding bytes
  const unsigned char* pos_;
  const unsigned char* end_;             // *end_ == kBlockEndMark
  std::uint64_t block_offset_ = 0;       // offset in the input of buffer_[0]
  std::uint64_t line_ = 1;               // line of pos_
  std::uint64_t line_start_offset_ = 0;  // offset of the first byte of that line
  std::uint64_t location_offset_ = 0;    // offset that TokenLocation describes
  int found_ = -1;
  int read_errno_ = 0;
  bool at_end_ = false;
};

inline ReadStatus NumberReader::Next(std::int64_t& value) {
  const unsigned char* p = SkipSpace(pos_);
  while (p == end_) [[unlikely]] {
    if (!Refill()) return EndOfInput(ReadStatus::kEnd);
    p = SkipSpace(pos_);
  }
  location_offset_ = Offset(p);
  // The sign is stepped over without a branch: signs of random numbers are unpredictable.
  const bool negative = *p == '-';
  const bool has_sign = negative || *p == '+';
  p += has_sign;
  // Unsigned arithmetic wraps modulo 2^64, which is exactly the value the rules ask for.
  std::uint64_t magnitude = 0;
  int digits = AppendLeadingDigits(p, magnitude);
  p += digits;
  if (digits == 0) [[unlikely]] {
    if (p != end_) return NotANumber(p, has_sign);
    // Only a sign reaches the block's end here (a token starts before it).
    if (!Refill()) return EndOfInput(ReadStatus::kNoDigitAfterSign);
    p = pos_;
    if (!IsDigit(*p)) return NotANumber(p, true);
    digits = 8;  // the digits go on from the block's start, as after a full group
  }
  for (;;) {
    while (digits == 8) {
      digits = AppendLeadingDigits(p, magnitude);
      p += digits;
    }
    if (p != end_) [[likely]] break;  // a byte that is not a digit ends the number
    const bool more = Refill();
    p = pos_;
    if (!more) {
      if (read_errno_ != 0) return ReadStatus::kReadError;
      break;
    }
    digits = 8;  // read on from the new block's start
  }
  pos_ = p;
  // The conversion to int64 is modular (C++20), so 2^63 gives INT64_MIN.
  value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return ReadStatus::kNumber;
}

// A byte as messages show it: 'x' for 0x20 ... 0x7E ('\'' and '\\' escaped), '\xHH'
// (lower-case hex) for every other byte, "the end of input" for -1. -1 <= byte <= 255.
std::string DescribeByte(int byte);

}  // namespace solver
