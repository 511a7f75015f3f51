#include "solver/io/number_reader.hpp"

#include <cerrno>

namespace solver {

NumberReader::NumberReader(BlockSource& source, std::size_t block_size)
    : source_(source), buffer_(block_size + kPadding, kBlockEndMark), pos_(buffer_.data()), end_(buffer_.data()) {}

bool NumberReader::Refill() {
  block_offset_ = Offset(end_);
  const long n = at_end_ ? 0 : source_.Fill(buffer_.data(), buffer_.size() - kPadding);
  if (n < 0) read_errno_ = errno;
  at_end_ = n <= 0;
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  buffer_[size] = kBlockEndMark;
  pos_ = buffer_.data();
  end_ = buffer_.data() + size;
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

std::string DescribeByte(int byte) {
  if (byte < 0) return "the end of input";
  if (byte == '\'' || byte == '\\') return std::string("'\\") + static_cast<char>(byte) + "'";
  if (byte >= 0x20 && byte <= 0x7E) return std::string("'") + static_cast<char>(byte) + "'";
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("'\\x") + kHex[byte >> 4] + kHex[byte & 15] + "'";
}

}  // namespace solver
