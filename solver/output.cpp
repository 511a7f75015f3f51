/*
 * Collects integers as decimal lines in one buffer and passes it to write(2) when room runs short
 * or a flush is due; after a write error, both methods return false.
 */
#include "solver/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace solver {

namespace {
constexpr std::size_t kMaxAnswerBytes = 21;  // "-9223372036854775808\n"
}

AnswerWriter::AnswerWriter(int fd, bool flush_each_line, std::size_t buffer_size)
    : fd_(fd), flush_each_line_(flush_each_line), buffer_(buffer_size) {}

bool AnswerWriter::Put(std::int64_t v) {
  // Room for the longest answer is ensured first, so to_chars cannot fail and the newline fits.
  if (buffer_.size() - used_ < kMaxAnswerBytes && !Flush()) return false;
  char* const begin = buffer_.data() + used_;
  char* const end = std::to_chars(begin, buffer_.data() + buffer_.size(), v).ptr;
  *end = '\n';
  used_ += static_cast<std::size_t>(end - begin) + 1;
  return flush_each_line_ ? Flush() : write_errno_ == 0;
}

bool AnswerWriter::Flush() {
  std::size_t done = 0;
  // A short write resumes at done; EINTR changes neither variable, so the same request is
  // repeated.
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
