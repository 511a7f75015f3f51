#include "solver/output.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace solver {

namespace {

constexpr std::size_t kMaxAnswerBytes = 21;  // "-9223372036854775808\n"

// "00" "01" ... "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Exactly eight digits of 0 <= x < 10^8, with leading zeros.
void WriteEightDigits(std::uint32_t x, char* out) {
  const std::uint32_t high = x / 10'000, low = x % 10'000;
  std::memcpy(out, &kDigitPairs[2 * (high / 100)], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (high % 100)], 2);
  std::memcpy(out + 4, &kDigitPairs[2 * (low / 100)], 2);
  std::memcpy(out + 6, &kDigitPairs[2 * (low % 100)], 2);
}

}  // namespace

char* WriteDecimal(std::int64_t v, char* out) {
  constexpr std::uint64_t kGroup = 100'000'000;
  // 0 - u is |v| in unsigned arithmetic, 2^63 for INT64_MIN included.
  const std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  *out = '-';
  out += v < 0;
  if (u < kGroup) return std::to_chars(out, out + 8, u).ptr;
  if (u < kGroup * kGroup) {
    out = std::to_chars(out, out + 8, u / kGroup).ptr;
    WriteEightDigits(static_cast<std::uint32_t>(u % kGroup), out);
    return out + 8;
  }
  const std::uint64_t rest = u % (kGroup * kGroup);  // u / 10^16 <= 1844
  out = std::to_chars(out, out + 4, u / (kGroup * kGroup)).ptr;
  WriteEightDigits(static_cast<std::uint32_t>(rest / kGroup), out);
  WriteEightDigits(static_cast<std::uint32_t>(rest % kGroup), out + 8);
  return out + 16;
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

bool AnswerWriter::Flush() {
  std::size_t done = 0;
  while (write_errno_ == 0 && done < used_) {
    const ssize_t n = write(fd_, buffer_.data() + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      write_errno_ = errno;
    } else if (n == 0) {
      write_errno_ = EIO;  // write(2) made no progress on a non-empty request
    }
  }
  used_ = 0;
  return write_errno_ == 0;
}

}  // namespace solver
