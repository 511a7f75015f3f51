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
#include <span>
#include <string>
#include <vector>

#include "solver/io/plain_scan.hpp"
#include "solver/memory/large_allocator.hpp"

namespace solver {

// One comparison for every byte above ' ', which digits and signs are.
constexpr bool IsSpace(unsigned char c) {
  constexpr std::uint64_t kSpaces = (std::uint64_t{1} << 0x20) | 0x3E00;  // 0x20, 0x09 ... 0x0D
  return c <= 0x20 && ((kSpaces >> c) & 1) != 0;
}
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Eight bytes at once, the byte at the lowest address in the lowest 8 bits (so that
// numerals read the same on either byte order).
inline std::uint64_t LoadEightBytes(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Of eight bytes from LoadEightBytes: nonzero bits in the first byte that is not a digit,
// and none in the digits before it; 0 when all eight are digits. Each byte is taken as
// x = byte ^ '0', which is 0 ... 9 for a digit only, and marked in its top bit when x
// or x + 0x76 has it, that is when x >= 10. A carry leaves a byte only when x >= 0x8A,
// which is no digit, and runs towards later bytes, so the first non-digit is always
// found where it is (bytes after it may be marked wrongly; no caller looks).
constexpr std::uint64_t NonDigitBits(std::uint64_t bytes) {
  const std::uint64_t x = bytes ^ 0x3030303030303030;
  return (x | (x + 0x7676767676767676)) & 0x8080808080808080;
}

// The number of leading digit bytes, 0 ... 8, in eight bytes from LoadEightBytes.
constexpr int LeadingDigits(std::uint64_t bytes) {
  const std::uint64_t not_digits = NonDigitBits(bytes);
  return not_digits == 0 ? 8 : std::countr_zero(not_digits) / 8;
}

// The value of eight digit bytes from LoadEightBytes, the first the most significant,
// each byte masked to 0 ... 9 already (0 reads as a leading zero): 0 ... 10^8 - 1.
// Pairs, quadruples and all eight are combined by one multiplication each, the kept
// lanes never exceeding their width. O(1).
constexpr std::uint64_t EightDigitsValue(std::uint64_t v) {
  v = (v * (1 + (10 << 8))) >> 8;                            // 16-bit lanes: 10 * d0 + d1
  v = ((v & 0x00FF00FF00FF00FF) * (1 + (100 << 16))) >> 16;  // 32-bit lanes: four digits
  return ((v & 0x0000FFFF0000FFFF) * (1 + (10000ULL << 32))) >> 32;
}

// The value of the first 1 <= count <= 8 bytes of bytes, which are digits, the first
// the most significant: 0 ... 10^count - 1. The digits are shifted to the top bytes
// (the zero bytes shifted in read as leading zeros). O(1).
constexpr std::uint64_t LeadingDigitsValue(std::uint64_t bytes, int count) {
  return EightDigitsValue((bytes << (64 - 8 * count)) & 0x0F0F0F0F0F0F0F0F);
}

// 10^k for 0 <= k <= 8.
inline constexpr std::uint64_t kPowersOfTen[9] = {1,       10,        100,        1'000,      10'000,
                                                  100'000, 1'000'000, 10'000'000, 100'000'000};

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

// By 0 <= k <= 8: the top k bytes of eight as 0x0F, the others 0, the mask of a run of k
// digits that ends with the eight bytes.
inline constexpr std::uint64_t kTopDigitBytes[9] = {0,
                                                    0x0F00000000000000,
                                                    0x0F0F000000000000,
                                                    0x0F0F0F0000000000,
                                                    0x0F0F0F0F00000000,
                                                    0x0F0F0F0F0F000000,
                                                    0x0F0F0F0F0F0F0000,
                                                    0x0F0F0F0F0F0F0F00,
                                                    0x0F0F0F0F0F0F0F0F};

// The leading digits of the sixteen bytes at p: their count, 0 ... 16, into count, and
// their value, 0 ... 10^count - 1, which is below 10^16 < 2^64, so nothing wraps. The
// value is read from the eight or sixteen bytes that end with the last digit, masked
// by the run's length, so that no length needs a branch of its own but whether it
// passes eight. Reads p - 8 ... p + 15. O(1).
inline std::uint64_t LeadingDigitsOfSixteen(const unsigned char* p, int& count) {
  const std::uint64_t low_not_digits = NonDigitBits(LoadEightBytes(p));
  if (low_not_digits != 0) {
    count = std::countr_zero(low_not_digits) / 8;
    return EightDigitsValue(LoadEightBytes(p + count - 8) & kTopDigitBytes[count]);
  }
  count = 8 + std::countr_zero(NonDigitBits(LoadEightBytes(p + 8))) / 8;  // 16 for no non-digit
  const unsigned char* const end = p + count;
  return EightDigitsValue(LoadEightBytes(end - 16) & kTopDigitBytes[count - 8]) * 100'000'000 +
         EightDigitsValue(LoadEightBytes(end - 8) & 0x0F0F0F0F0F0F0F0F);
}

// A place in the input, both 1-based; columns count bytes.
struct Location {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  bool operator==(const Location&) const = default;
};

enum class ReadStatus {
  kNumber,            // a number was read
  kEnd,               // the input ended where a number could start
  kNotANumber,        // a byte that cannot start a number, left unread
  kNoDigitAfterSign,  // a sign followed by a non-digit or by the end of input
  kReadError,         // the source failed (see NumberReader::ReadErrno)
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
// Two loops read the tokens. The inline one (Read) takes the common token, one that
// ends inside the block: its white space is skipped, a single space or line break at
// once, then up to sixteen digits are found and valued at once, longer numerals go on
// eight digits at a time; the position stays in a register from one number to the
// next, and the numbers go straight to the caller's array. Every other token (one that
// reaches the block's end, a fault, the end of input) is left to the general one
// (ReadAcrossBlocks), which starts again from the token's first byte and reads any
// token, wherever blocks end: the byte just past a block's last byte is kBlockEndMark,
// which is neither white space nor a digit, so white space and digit groups stop there
// as at any other byte, and only then is the position compared with the block's end. A
// token that reaches it is carried on into the next block by what was read of it (the
// sign and the value of its digits so far), so no bytes are kept and a numeral may have
// any number of digits.
class NumberReader {
 public:
  // block_size >= 1. The source must outlive the reader.
  NumberReader(BlockSource& source, std::size_t block_size);

  // Reads the next number into value and returns kNumber, or returns the status that
  // ends reading and leaves value unchanged. Reading stops there: Next must not be
  // called again after any status but kNumber. O(bytes consumed).
  ReadStatus Next(std::int64_t& value) {
    std::size_t read;
    return Read({&value, 1}, read);
  }

  // Reads up to out.size() numbers into out[0], out[1], ..., and the count read into
  // read; returns kNumber when all were read, else the status that ended reading (and
  // out[read] onwards are left as they were). Exactly as out.size() calls of Next, and as
  // they do, it must not be called again after any status but kNumber; afterwards
  // TokenLocation, FoundByte and ReadErrno describe the last token read. O(bytes
  // consumed). Inline, as it runs for every number; the rare steps (a token that
  // reaches the block's end, a fault) are calls.
  ReadStatus Read(std::span<std::int64_t> out, std::size_t& read);

  // After Next: the location of the token that status is about: for kNumber its first
  // byte (sign or digit); for kNotANumber and kNoDigitAfterSign the offending byte, or the
  // end of input; for kEnd just past the last byte.
  // Not meaningful after kReadError. O(1).
  Location TokenLocation() const { return {line_, location_offset_ - line_start_offset_ + 1}; }

  // After kNotANumber or kNoDigitAfterSign: the offending byte, or -1 at end of input.
  int FoundByte() const { return found_; }

  // After kReadError: the errno value the source gave.
  int ReadErrno() const { return read_errno_; }

  // The bytes the source has given that reading has not consumed: those from just past
  // the last token read (past a number's last digit; from a fault's offending byte,
  // which stays unread) to the end of the block in hand, 0 ... block_size; 0 after kEnd
  // and kReadError. The inline loop's look-ahead past a number (LeadingDigitsOfSixteen)
  // only looks at bytes in hand and the padding and leaves the position just past the
  // number; only a numeral that reaches the block's end makes the reader take the next
  // block, to see whether its digits go on, and what that block holds past the numeral
  // is counted here. O(1).
  std::size_t UnreadBytes() const { return static_cast<std::size_t>(end_ - pos_); }

  // The next count >= 1 numbers left unread when they are plain (solver/io/plain_scan.hpp)
  // and the last one's digits end before the block's end (so they cannot go on in the
  // next block): then consumes them as Read would (the position just past the last
  // digit, the line breaks counted, TokenLocation the last number's first byte) and
  // returns their bytes, from the position to just past the last digit, valid until the
  // next read; else consumes nothing and returns an empty span (Read then reads them,
  // reporting any fault). Reads no block. O(bytes looked at), with the scanner of the
  // running CPU's level.
  std::span<const unsigned char> SkipPlainNumbers(std::uint64_t count);

  // The bytes in hand not yet consumed, from the position to the block's end (their
  // size is UnreadBytes()): the 8 bytes before the first and the 64 past the last are
  // readable, and the one just past the last is no digit, white space or sign. Valid
  // until the next read or Widen. O(1).
  std::span<const unsigned char> BytesInHand() const { return {pos_, end_}; }

  // The offset in the input of the block in hand's first byte: it changes only when the
  // reader takes a block or widens, and grows each time it takes one after a nonempty
  // one. O(1).
  std::uint64_t BlockOffset() const { return block_offset_; }

  // From now on reads blocks of block_size bytes (block_size >= 1), where that is more
  // than the blocks so far, else does nothing: the bytes in hand move to the start of a
  // new buffer, and reading goes on from them as before. Throws std::bad_alloc with the
  // reader unchanged. O(block_size).
  void Widen(std::size_t block_size);

 private:
  // Eight bytes before the block and 64 past it, so that LeadingDigitsOfSixteen and a
  // PlainScanner at any p <= end_ stay in the buffer; the first byte past the block is
  // kBlockEndMark (no digit, white space or sign, which ends a scan).
  static constexpr std::size_t kFrontPadding = 8;
  static constexpr std::size_t kPadding = 64;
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
  // Next, for any token from pos_ on, across as many blocks as it takes.
  [[gnu::noinline]] ReadStatus ReadAcrossBlocks(std::int64_t& value);
  // Replaces the consumed block with the next one and marks its end. Returns false at
  // the end of the input or on failure (read_errno_ != 0), leaving an empty block.
  bool Refill();
  // Ends reading at end_, where the input ended or failed: returns status, or
  // kReadError after a failure.
  [[gnu::cold, gnu::noinline]] ReadStatus EndOfInput(ReadStatus status);
  // Ends reading at p < end_, which is not a digit: returns kNoDigitAfterSign after a
  // sign, else kNotANumber.
  [[gnu::cold, gnu::noinline]] ReadStatus NotANumber(const unsigned char* p, bool after_sign);
  std::uint64_t Offset(const unsigned char* p) const { return block_offset_ + static_cast<std::uint64_t>(p - block_); }

  BlockSource& source_;
  std::vector<unsigned char> buffer_;  // kFrontPadding bytes, the block, kPadding bytes
  // The same for blocks of block_size_ once widened (uninitialised but for the padding
  // and the end mark: a block is read only up to the mark and 64 bytes past it).
  LargeBuffer<unsigned char> wide_buffer_;
  std::size_t block_size_;
  unsigned char* block_;  // the block's first byte
  const unsigned char* pos_;
  const unsigned char* end_;             // *end_ == kBlockEndMark
  std::uint64_t block_offset_ = 0;       // offset in the input of *block_
  std::uint64_t line_ = 1;               // line of pos_
  std::uint64_t line_start_offset_ = 0;  // offset of the first byte of that line
  std::uint64_t location_offset_ = 0;    // offset that TokenLocation describes
  int found_ = -1;
  int read_errno_ = 0;
  bool at_end_ = false;
  const PlainScanner scan_plain_;
};

inline ReadStatus NumberReader::Read(std::span<std::int64_t> out, std::size_t& read) {
  // The position in locals, which the stores to out cannot reach, so that they stay in
  // registers; stored back before a call of ReadAcrossBlocks and at the end.
  const unsigned char* p = pos_;
  const unsigned char* end = end_;
  const unsigned char* token = nullptr;  // the last number's first byte, if read here
  std::int64_t* next = out.data();
  std::int64_t* const out_end = next + out.size();
  for (; next != out_end; ++next) {
    // One ' ' or '\n' at once, as between most numbers; anything else at or below ' '
    // (more white space, a byte that is a fault, kBlockEndMark) in the loop.
    if (*p == ' ') {
      ++p;
    } else if (*p == '\n') {
      ++line_;
      line_start_offset_ = Offset(p) + 1;
      ++p;
    }
    if (*p <= ' ') [[unlikely]]
      p = SkipSpace(p);
    // The sign is stepped over without a branch: signs of random numbers are unpredictable.
    const bool negative = *p == '-';
    const bool has_sign = negative || *p == '+';
    const unsigned char* const digits = p + has_sign;
    // p <= end, and p < end after a sign (*end is none), so digits <= end: the bytes
    // read stay within the padding.
    int digit_count;
    // Unsigned arithmetic wraps modulo 2^64, which is exactly the value the rules ask for.
    std::uint64_t magnitude = LeadingDigitsOfSixteen(digits, digit_count);
    const unsigned char* after = digits + digit_count;
    if (digit_count == 16) [[unlikely]] {
      int group;
      while ((group = AppendLeadingDigits(after, magnitude)) == 8) after += 8;
      after += group;
    }
    // No digit (a fault, or white space or a sign that reaches the block's end), or a
    // numeral that reaches the block's end and may go on in the next: the general loop
    // reads the token from its start.
    if (digit_count == 0 || after == end) [[unlikely]] {
      pos_ = p;
      const ReadStatus status = ReadAcrossBlocks(*next);
      if (status != ReadStatus::kNumber) {
        read = static_cast<std::size_t>(next - out.data());
        return status;
      }
      p = pos_;
      end = end_;
      token = nullptr;  // ReadAcrossBlocks has set location_offset_
      continue;
    }
    token = p;
    p = after;
    // The conversion to int64 is modular (C++20), so 2^63 gives INT64_MIN.
    *next = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  }
  pos_ = p;
  if (token != nullptr) location_offset_ = Offset(token);
  read = out.size();
  return ReadStatus::kNumber;
}

// Reads count numbers from bytes that SkipPlainNumbers returned (plain, so no check is
// made) into out[0 ... count - 1]. The bytes from p - 8 to 16 past the last digit must
// be readable and the byte just past the last digit must not be a digit. O(bytes).
void ReadPlainNumbers(const unsigned char* p, std::size_t count, std::int64_t* out);

// A byte as messages show it: 'x' for 0x20 ... 0x7E ('\'' and '\\' escaped), '\xHH'
// (lower-case hex) for every other byte, "the end of input" for -1. -1 <= byte <= 255.
std::string DescribeByte(int byte);

}  // namespace solver
