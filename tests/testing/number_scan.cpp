#include "tests/testing/number_scan.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace test_support {

using solver::IsDigit;
using solver::IsSpace;
using solver::Location;
using solver::ReadStatus;

long MemorySource::Fill(unsigned char* buffer, std::size_t capacity) {
  const std::size_t n = std::min(capacity, rest_.size());
  if (n != 0) std::memcpy(buffer, rest_.data(), n);
  rest_ = rest_.subspan(n);
  return static_cast<long>(n);
}

long FailingSource::Fill(unsigned char* buffer, std::size_t capacity) {
  const long n = bytes_.Fill(buffer, capacity);
  if (n != 0) return n;
  errno = EIO;
  return -1;
}

std::vector<Token> ScanAll(std::span<const unsigned char> bytes, std::size_t block_size) {
  MemorySource source(bytes);
  solver::NumberReader reader(source, block_size);
  std::vector<Token> tokens;
  for (;;) {
    Token token;
    token.status = reader.Next(token.value);
    token.location = reader.TokenLocation();
    if (token.status == ReadStatus::kNotANumber || token.status == ReadStatus::kNoDigitAfterSign)
      token.found = reader.FoundByte();
    tokens.push_back(token);
    if (token.status != ReadStatus::kNumber) return tokens;
  }
}

std::vector<Token> ScanAllReference(std::span<const unsigned char> bytes) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  Location here;  // of bytes[i]
  auto advance = [&] {
    if (bytes[i] == '\n') {
      ++here.line;
      here.column = 1;
    } else {
      ++here.column;
    }
    ++i;
  };
  for (;;) {
    Token token;
    while (i < bytes.size() && IsSpace(bytes[i])) advance();
    token.location = here;
    if (i == bytes.size()) {
      token.status = ReadStatus::kEnd;
      tokens.push_back(token);
      return tokens;
    }
    bool negative = false;
    if (bytes[i] == '+' || bytes[i] == '-') {
      negative = bytes[i] == '-';
      advance();
      if (i == bytes.size() || !IsDigit(bytes[i])) {
        token.status = ReadStatus::kNoDigitAfterSign;
        token.location = here;
        token.found = i == bytes.size() ? -1 : bytes[i];
        tokens.push_back(token);
        return tokens;
      }
    } else if (!IsDigit(bytes[i])) {
      token.status = ReadStatus::kNotANumber;
      token.found = bytes[i];
      tokens.push_back(token);
      return tokens;
    }
    std::uint64_t magnitude = 0;  // wraps modulo 2^64, as the rules ask
    while (i < bytes.size() && IsDigit(bytes[i])) {
      magnitude = magnitude * 10 + (bytes[i] - '0');
      advance();
    }
    token.status = ReadStatus::kNumber;
    token.value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    tokens.push_back(token);
  }
}

}  // namespace test_support
