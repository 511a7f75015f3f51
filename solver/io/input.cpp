#include "solver/io/input.hpp"

#include <poll.h>
#include <unistd.h>

namespace solver {

namespace {

// True when a read of descriptor 0 would not wait: a byte, the end or an error is
// there now (always so for a regular file). poll(2) with no timeout.
bool InputReady() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int ready;
  while ((ready = poll(&input, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready != 0;  // an error of poll: read and see
}

}  // namespace

long StdinSource::Fill(unsigned char* buffer, std::size_t capacity) {
  // With answers made elsewhere, a read that cannot wait needs none of them written
  // (they go out when the writer's buffer fills or their work calls for it).
  if (pending_ == nullptr || !InputReady()) {
    if (pending_ != nullptr) pending_->PutAll();
    answers_.Flush();
  }
  return ReadRetryingEintr([](unsigned char* to, std::size_t n) { return read(STDIN_FILENO, to, n); }, buffer,
                           capacity);
}

void StdinSource::GiveBack(std::size_t unread) {
  if (unread != 0) lseek(STDIN_FILENO, -static_cast<off_t>(unread), SEEK_CUR);
}

}  // namespace solver
