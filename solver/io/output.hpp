#pragma once
// Answers written to a file descriptor as "%lld\n" prints them, through a large buffer.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace solver {

// Writes v in signed decimal exactly as "%lld" prints it, and as std::to_chars (the
// plain reference it is tested against), at out, which has room for 20 bytes (sign
// and 19 digits); returns the end. Bytes past the end, within those 20, may be
// overwritten. The magnitude is cut into groups of eight digits by divisions by
// constants, and each group is turned into its eight bytes by a few multiplications
// on one 64-bit word; the leading group is shifted past its leading zeros. O(1).
char* WriteDecimal(std::int64_t v, char* out);

// Writes the size bytes at data with write, a callable of the form of write(2) on one
// file descriptor, (const char* data, std::size_t size) -> a signed count of the bytes
// written or -1 with the reason in errno. Carries on after a partial write and retries
// a write interrupted by a signal (EINTR). Returns 0 once every byte is written, else
// the errno of the write that failed, or EIO for a write that wrote nothing of a
// non-empty request (which would otherwise be retried forever). O(size) plus the calls.
template <class Write>
int WriteAll(Write&& write, const char* data, std::size_t size) {
  while (size != 0) {
    const auto n = write(data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

class AnswerWriter {
 public:
  // Writes to fd with write(2). With flush_each_line (meant for a terminal) every
  // answer is written as soon as it is put; otherwise the buffer of buffer_size >= 21
  // bytes is written when it cannot take another answer, and by Flush.
  AnswerWriter(int fd, bool flush_each_line, std::size_t buffer_size = std::size_t{1} << 16);

  // Appends v in signed decimal and a line break (at most 21 bytes). Returns false if
  // a write failed, now or before; see WriteErrno. Amortised O(1).
  bool Put(std::int64_t v);

  // Writes out everything buffered by WriteAll. Returns false if any write failed, now
  // or before; after a failure nothing more is written.
  bool Flush();

  // After a failure: the errno value of the write that failed.
  int WriteErrno() const { return write_errno_; }

 private:
  int fd_;
  bool flush_each_line_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int write_errno_ = 0;
};

}  // namespace solver
