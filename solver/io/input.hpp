#pragma once
// Standard input as a BlockSource for NumberReader.

#include <cerrno>
#include <cstddef>

#include "solver/io/number_reader.hpp"
#include "solver/io/output.hpp"

namespace solver {

// The block size the solver reads standard input with.
inline constexpr std::size_t kInputBlockSize = std::size_t{1} << 16;

// Calls read, a callable of the form of read(2) on one file descriptor,
// (unsigned char* buffer, std::size_t capacity) -> a signed count of the bytes read, 0
// at the end or -1 with the reason in errno, until it does not fail with EINTR (a read
// interrupted by a signal before it read anything); returns what that call returned.
template <class Read>
long ReadRetryingEintr(Read&& read, unsigned char* buffer, std::size_t capacity) {
  for (;;) {
    const auto n = read(buffer, capacity);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

// Reads file descriptor 0 with read(2) through ReadRetryingEintr, and first writes out
// the answers pending in answers (AnswerWriter::Flush): a read may wait for whoever
// writes the input, who may in turn be waiting for those answers, as a program that
// writes a case and then reads its answer does. With no answer pending nothing is
// written, so a read costs one write at most, and the first read none. A failed write
// is kept by answers, which reports it at its next Put or Flush.
class StdinSource final : public BlockSource {
 public:
  // answers must outlive the source.
  explicit StdinSource(AnswerWriter& answers) : answers_(answers) {}

  long Fill(unsigned char* buffer, std::size_t capacity) override;

 private:
  AnswerWriter& answers_;
};

}  // namespace solver
