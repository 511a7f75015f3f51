/*
 * Blocks in read(2) until it gives bytes, the end of input or an error other than EINTR.
 */
#include "solver/input.hpp"

#include <unistd.h>

#include <cerrno>

namespace solver {

long StdinSource::Fill(unsigned char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, capacity);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

}  // namespace solver
