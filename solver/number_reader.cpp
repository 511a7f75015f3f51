#include "solver/number_reader.hpp"

#include <cerrno>

namespace solver {

NumberReader::NumberReader(BlockSource& source, std::size_t block_size)
    : source_(source), buffer_(block_size), pos_(buffer_.data()), end_(buffer_.data()) {}

bool NumberReader::Refill() {
  block_offset_ = Offset(end_);
  pos_ = end_ = buffer_.data();
  if (at_end_) return false;
  const long n = source_.Fill(buffer_.data(), buffer_.size());
  if (n <= 0) {
    at_end_ = true;
    read_errno_ = n < 0 ? errno : 0;
    return false;
  }
  end_ = buffer_.data() + n;
  return true;
}

// Out of line, so that Next keeps few registers to save.
[[gnu::noinline]] ReadStatus NumberReader::ReadAnywhere(std::int64_t& value) {
  const unsigned char* p = pos_;
  for (;;) {
    p = SkipSpace(p);
    if (p != end_) break;
    pos_ = p;
    if (!Refill()) {
      location_offset_ = Offset(end_);
      return read_errno_ != 0 ? ReadStatus::kReadError : ReadStatus::kEnd;
    }
    p = pos_;
  }

  location_offset_ = Offset(p);
  // The sign is stepped over without a branch: signs of random numbers are unpredictable.
  const bool negative = *p == '-';
  const bool has_sign = negative || *p == '+';
  p += has_sign;
  if (p == end_ || !IsDigit(*p)) [[unlikely]] {
    if (!has_sign) {  // p has not moved, so it is not at the end
      found_ = *p;
      pos_ = p;
      return ReadStatus::kNotANumber;
    }
    if (p == end_) {
      pos_ = p;
      if (!Refill()) {
        location_offset_ = Offset(end_);
        found_ = -1;
        return read_errno_ != 0 ? ReadStatus::kReadError : ReadStatus::kNoDigitAfterSign;
      }
      p = pos_;
    }
    if (!IsDigit(*p)) {
      location_offset_ = Offset(p);
      found_ = *p;
      pos_ = p;
      return ReadStatus::kNoDigitAfterSign;
    }
  }

  // Unsigned arithmetic wraps modulo 2^64, which is exactly the value the rules ask for.
  std::uint64_t magnitude = 0;
  for (;;) {
    // Up to eight digits at a time while the block holds eight bytes.
    int digits = 8;
    while (digits == 8 && end_ - p >= 8) {
      digits = AppendLeadingDigits(p, magnitude);
      p += digits;
    }
    if (digits != 8) break;  // a non-digit ends the number inside the block
    while (p != end_ && IsDigit(*p)) magnitude = magnitude * 10 + static_cast<unsigned>(*p++ - '0');
    if (p != end_) break;
    pos_ = p;
    const bool more = Refill();
    p = pos_;
    if (!more) {
      if (read_errno_ != 0) return ReadStatus::kReadError;
      break;
    }
  }
  pos_ = p;
  // The conversion to int64 is modular (C++20), so 2^63 gives INT64_MIN.
  value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return ReadStatus::kNumber;
}

std::string DescribeByte(int byte) {
  if (byte < 0) return "the end of input";
  if (byte == '\'' || byte == '\\') return std::string("'\\") + static_cast<char>(byte) + "'";
  if (byte >= 0x20 && byte <= 0x7E) return std::string("'") + static_cast<char>(byte) + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("'\\x") + kHex[byte >> 4] + kHex[byte & 15] + "'";
}

}  // namespace solver
