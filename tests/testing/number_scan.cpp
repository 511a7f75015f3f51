/*
 * Turns a byte string into a list of tokens by separate routes whose results can be compared:
 * NumberReader one number at a time, NumberReader in batches, and a byte-by-byte scan that takes
 * only IsSpace, IsDigit and the result types from the solver. Each route adds one token per number
 * and returns with the first token of another status, so a list is never empty. Batches lose the
 * locations inside them, so a full scan must pass through KeepBatchEndLocations, with the same
 * batch sizes, before it is compared with a batched one.
 */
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
  // An empty span may have a null data(), which memcpy must not be given even for 0 bytes.
  if (n != 0) std::memcpy(buffer, rest_.data(), n);
  rest_ = rest_.subspan(n);
  return static_cast<long>(n);
}

long FailingSource::Fill(unsigned char* buffer, std::size_t capacity) {
  const long n = bytes_.Fill(buffer, capacity);
  // A short last block still counts as success; the error comes with the next call, when no bytes
  // are left.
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

std::vector<Token> ScanAllInBatches(std::span<const unsigned char> bytes, std::size_t block_size,
                                    std::span<const std::size_t> batch_sizes) {
  MemorySource source(bytes);
  solver::NumberReader reader(source, block_size);
  std::vector<Token> tokens;
  for (std::size_t batch = 0;; ++batch) {
    // Past the numbers it reads, out holds a mark that must stay as it is.
    constexpr std::int64_t kUntouched = 0x5a5a5a5a5a5a5a5a;
    const std::size_t size = batch_sizes[batch % batch_sizes.size()];
    // The extra element keeps out[numbers] valid after a full batch, where it shows a write past
    // the end.
    std::vector<std::int64_t> out(size + 1, kUntouched);
    std::size_t read = size + 1;
    const ReadStatus status = reader.Read(std::span(out).first(size), read);
    // With size 3 and the input "7 8", read is 2: two number tokens, then kEnd.
    const std::size_t numbers = status == ReadStatus::kNumber ? size : read;
    for (std::size_t i = 0; i < numbers; ++i) tokens.push_back({ReadStatus::kNumber, out[i], {0, 0}, -1});
    // A count or a mark that is off shows as a token that no scan gives.
    if (read != numbers || out[numbers] != kUntouched) tokens.push_back({ReadStatus::kReadError, 0, {0, 0}, -2});
    if (status == ReadStatus::kNumber) {
      if (numbers > 0) tokens.back().location = reader.TokenLocation();
      continue;
    }
    Token last;
    last.status = status;
    last.location = reader.TokenLocation();
    if (status == ReadStatus::kNotANumber || status == ReadStatus::kNoDigitAfterSign) last.found = reader.FoundByte();
    tokens.push_back(last);
    return tokens;
  }
}

std::vector<Token> KeepBatchEndLocations(std::vector<Token> tokens, std::span<const std::size_t> batch_sizes) {
  std::size_t batch = 0, in_batch = 0;
  for (Token& token : tokens) {
    if (token.status != ReadStatus::kNumber) break;  // the last token, whose location is known
    // With sizes {2, 1} and four numbers, the second and third keep their locations; the fourth
    // opens a new batch of 2 and loses its own.
    if (++in_batch == batch_sizes[batch % batch_sizes.size()]) {
      ++batch;
      in_batch = 0;
    } else {
      token.location = {0, 0};
    }
  }
  return tokens;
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
        // The sign is already passed, so for "-x" this is the location of x, not of the sign.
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
    // Negating while unsigned avoids signed overflow: -9223372036854775808 has magnitude 2^63,
    // which negates to itself and converts to the least int64.
    token.value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    // No separator is required after a number: "12-3" gives 12, then -3.
    tokens.push_back(token);
  }
}

}  // namespace test_support
