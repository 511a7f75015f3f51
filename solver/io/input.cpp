/*
 * Couples input to output: each block is requested only after the pending answers have been
 * flushed.
 */
#include "solver/io/input.hpp"

#include <unistd.h>

namespace solver {

long StdinSource::Fill(unsigned char* buffer, std::size_t capacity) {
  answers_.Flush();
  // An interrupted call repeats only the read, as the flush lies outside the retry loop.
  return ReadRetryingEintr([](unsigned char* to, std::size_t n) { return read(STDIN_FILENO, to, n); }, buffer,
                           capacity);
}

}  // namespace solver
