#pragma once
// Standard input as a BlockSource for NumberReader.

#include <cerrno>
#include <cstddef>

#include "solver/io/number_reader.hpp"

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

// Reads file descriptor 0 with read(2) through ReadRetryingEintr.
class StdinSource final : public BlockSource {
 public:
  long Fill(unsigned char* buffer, std::size_t capacity) override;
};

}  // namespace solver
