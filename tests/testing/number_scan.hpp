#pragma once
// NumberReader seen token by token, for tests, fuzzers and benchmarks: in-memory
// BlockSources, every token of a byte string as the reader gives it, and the same read
// one byte at a time by the plainest transcription of the reader's rules
// (solver/io/number_reader.hpp), to compare it with.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "solver/io/number_reader.hpp"

namespace test_support {

// One step of reading, as the tests compare it.
struct Token {
  solver::ReadStatus status = solver::ReadStatus::kEnd;
  std::int64_t value = 0;  // kNumber: the number; otherwise 0
  // kNumber: its first byte (sign or digit). kNotANumber, kNoDigitAfterSign: the
  // offending byte, or the end of input. kEnd: just past the last byte.
  solver::Location location;
  int found = -1;  // kNotANumber, kNoDigitAfterSign: the offending byte 0 ... 255, or -1 for
                   // the end of input; otherwise -1
  bool operator==(const Token&) const = default;
};

// The bytes of s, which must outlive the span.
inline std::span<const unsigned char> Bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Hands out an in-memory byte string, capacity bytes at a time. The bytes must outlive
// the source.
class MemorySource final : public solver::BlockSource {
 public:
  explicit MemorySource(std::span<const unsigned char> bytes) : rest_(bytes) {}
  long Fill(unsigned char* buffer, std::size_t capacity) override;
  // The bytes not handed out yet.
  std::size_t Left() const { return rest_.size(); }

 private:
  std::span<const unsigned char> rest_;
};

// Hands out bytes as MemorySource does, then fails with errno = EIO, as a failing
// read(2) would. The bytes must outlive the source.
class FailingSource final : public solver::BlockSource {
 public:
  explicit FailingSource(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  long Fill(unsigned char* buffer, std::size_t capacity) override;

 private:
  MemorySource bytes_;
};

// Every token of bytes, read by NumberReader in blocks of block_size >= 1 bytes, up to
// and including the first that is not kNumber. O(bytes.size()).
std::vector<Token> ScanAll(std::span<const unsigned char> bytes, std::size_t block_size);

// The same, read one byte at a time by the plainest transcription of the rules.
// O(bytes.size()).
std::vector<Token> ScanAllReference(std::span<const unsigned char> bytes);

// The tokens as ScanAll gives them, but read by NumberReader::Read in batches of
// batch_sizes[0], batch_sizes[1], ... numbers (cycled; each >= 1, at least one). Only
// the location of a batch's last token is known (the last number of a whole batch, or
// the token that ended reading): the others have location {0, 0}. O(bytes.size() +
// the batches' sizes).
std::vector<Token> ScanAllInBatches(std::span<const unsigned char> bytes, std::size_t block_size,
                                    std::span<const std::size_t> batch_sizes);

// tokens (a whole scan, as ScanAll or ScanAllReference give it) with the locations that
// ScanAllInBatches cannot know set to {0, 0}. O(tokens.size()).
std::vector<Token> KeepBatchEndLocations(std::vector<Token> tokens, std::span<const std::size_t> batch_sizes);

}  // namespace test_support
