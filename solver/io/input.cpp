#include "solver/io/input.hpp"

#include <unistd.h>

namespace solver {

long StdinSource::Fill(unsigned char* buffer, std::size_t capacity) {
  answers_.Flush();
  return ReadRetryingEintr([](unsigned char* to, std::size_t n) { return read(STDIN_FILENO, to, n); }, buffer,
                           capacity);
}

void StdinSource::GiveBack(std::size_t unread) {
  if (unread != 0) lseek(STDIN_FILENO, -static_cast<off_t>(unread), SEEK_CUR);
}

}  // namespace solver
