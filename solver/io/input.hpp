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
//
// Where answers are made on other threads (solver/case_batches.hpp), only a read that
// may wait (poll(2) finds no byte ready) writes answers first: every answer to a case
// read so far, put in answers through the PendingAnswers that SetPendingAnswers names.
class PendingAnswers {
 public:
  // Puts every answer to the cases handed over so far in answers, in order, waiting for
  // those still being made. A fault is kept and reported by the owner's next call.
  virtual void PutAll() = 0;

 protected:
  ~PendingAnswers() = default;
};

class StdinSource final : public BlockSource {
 public:
  // answers must outlive the source.
  explicit StdinSource(AnswerWriter& answers) : answers_(answers) {}

  // Names the answers made elsewhere (nullptr for none, as at first); pending must
  // outlive its use here.
  void SetPendingAnswers(PendingAnswers* pending) { pending_ = pending; }

  long Fill(unsigned char* buffer, std::size_t capacity) override;

  // Moves the file offset of descriptor 0 back by unread bytes, the tail of the last
  // block that reading did not consume (NumberReader::UnreadBytes), so that whoever
  // reads the same open file next (the shell's next command in `(solver; cat) < file`)
  // starts just past the last byte consumed. Only a seekable input (a regular file, a
  // block device) can be given back; on a pipe, FIFO, terminal or socket lseek(2) fails
  // with ESPIPE and nothing changes, which is no error for the run. unread <= the bytes
  // the last Fill gave. O(1): one lseek, none for unread == 0.
  static void GiveBack(std::size_t unread);

 private:
  AnswerWriter& answers_;
  PendingAnswers* pending_ = nullptr;
};

}  // namespace solver
