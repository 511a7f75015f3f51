#include "solver/io/number_reader.hpp"

#include <cerrno>
#include <cstring>

namespace solver {

NumberReader::NumberReader(BlockSource& source, std::size_t block_size)
    : source_(source),
      buffer_(kFrontPadding + block_size + kPadding, kBlockEndMark),
      block_size_(block_size),
      block_(buffer_.data() + kFrontPadding),
      pos_(block_),
      end_(block_),
      scan_plain_(PlainScannerOf(cpu::ThisCpuLevel())) {}

ReadStatus NumberReader::ReadAcrossBlocks(std::int64_t& value) {
  const unsigned char* p = SkipSpace(pos_);
  while (p == end_) {
    if (!Refill()) return EndOfInput(ReadStatus::kEnd);
    p = SkipSpace(pos_);
  }
  location_offset_ = Offset(p);
  const bool negative = *p == '-';
  const bool has_sign = negative || *p == '+';
  p += has_sign;
  // Unsigned arithmetic wraps modulo 2^64, which is exactly the value the rules ask for.
  std::uint64_t magnitude = 0;
  int digits = AppendLeadingDigits(p, magnitude);
  p += digits;
  if (digits == 0) {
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
    if (p != end_) break;  // a byte that is not a digit ends the number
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

bool NumberReader::Refill() {
  block_offset_ = Offset(end_);
  const long n = at_end_ ? 0 : source_.Fill(block_, block_size_);
  if (n < 0) read_errno_ = errno;
  at_end_ = n <= 0;
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  block_[size] = kBlockEndMark;
  pos_ = block_;
  end_ = block_ + size;
  return size != 0;
}

ReadStatus NumberReader::EndOfInput(ReadStatus status) {
  location_offset_ = Offset(end_);
  found_ = -1;
  return read_errno_ != 0 ? ReadStatus::kReadError : status;
}

ReadStatus NumberReader::NotANumber(const unsigned char* p, bool after_sign) {
  location_offset_ = Offset(p);
  found_ = *p;
  pos_ = p;
  return after_sign ? ReadStatus::kNoDigitAfterSign : ReadStatus::kNotANumber;
}

std::span<const unsigned char> NumberReader::SkipPlainNumbers(std::uint64_t count) {
  const PlainScan scan = scan_plain_(pos_, count);
  if (scan.end == nullptr || scan.end == end_) return {};  // at end_ the digits may go on
  line_ += scan.line_breaks;
  if (scan.last_break != nullptr) line_start_offset_ = Offset(scan.last_break) + 1;
  const bool signed_last = scan.last_start != pos_ && (scan.last_start[-1] == '-' || scan.last_start[-1] == '+');
  location_offset_ = Offset(scan.last_start - signed_last);
  const std::span<const unsigned char> bytes(pos_, scan.end);
  pos_ = scan.end;
  return bytes;
}

void NumberReader::Widen(std::size_t block_size) {
  if (block_size <= block_size_) return;
  LargeBuffer<unsigned char> wider = MakeLargeBuffer<unsigned char>(kFrontPadding + block_size + kPadding);
  unsigned char* const block = wider.get() + kFrontPadding;
  const std::size_t kept = UnreadBytes();
  std::memset(wider.get(), kBlockEndMark, kFrontPadding);
  std::memcpy(block, pos_, kept);
  block[kept] = kBlockEndMark;
  std::memset(block + block_size, kBlockEndMark, kPadding);
  block_offset_ = Offset(pos_);
  wide_buffer_ = std::move(wider);
  block_size_ = block_size;
  block_ = block;
  pos_ = block_;
  end_ = block_ + kept;
}

void ReadPlainNumbers(const unsigned char* p, std::size_t count, std::int64_t* out) {
  for (std::size_t k = 0; k < count; ++k) {
    while (IsSpace(*p)) ++p;
    const bool negative = *p == '-';
    p += negative || *p == '+';
    int digit_count;
    // Unsigned arithmetic wraps modulo 2^64, which is exactly the value the rules ask for.
    std::uint64_t magnitude = LeadingDigitsOfSixteen(p, digit_count);
    p += digit_count;
    if (digit_count == 16) {
      int group;
      while ((group = AppendLeadingDigits(p, magnitude)) == 8) p += 8;
      p += group;
    }
    // The conversion to int64 is modular (C++20), so 2^63 gives INT64_MIN.
    out[k] = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  }
}

std::string DescribeByte(int byte) {
  if (byte < 0) return "the end of input";
  if (byte == '\'' || byte == '\\') return std::string("'\\") + static_cast<char>(byte) + "'";
  if (byte >= 0x20 && byte <= 0x7E) return std::string("'") + static_cast<char>(byte) + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("'\\x") + kHex[byte >> 4] + kHex[byte & 15] + "'";
}

}  // namespace solver
