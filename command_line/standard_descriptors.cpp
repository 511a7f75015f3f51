#include "command_line/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace command_line {

int HoldClosedStandardDescriptors(ClosedStandardDescriptors* closed) {
  *closed = {};
  bool is_closed[3];
  for (int fd = 0; fd < 3; ++fd) {
    is_closed[fd] = ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
    closed->any = closed->any || is_closed[fd];
  }
  if (!closed->any) return 0;
  int ends[2];  // read end, write end
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
  // The ends took the lowest free numbers, which may be closed standard ones wanting
  // the other end: both are moved above 2 first, so that putting one in place never
  // closes the other.
  for (int& end : ends) {
    if (end > 2) continue;
    const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
      const int error = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      return error;
    }
    ::close(end);
    end = moved;
  }
  // dup3 cannot fail here: fd is free and, being below the ends' numbers, below the
  // limit on descriptors.
  for (int fd = 0; fd < 3; ++fd) {
    if (is_closed[fd]) ::dup3(ends[fd == 0 ? 1 : 0], fd, O_CLOEXEC);
  }
  struct stat info {};
  ::fstat(ends[0], &info);
  closed->pipe_device = info.st_dev;
  closed->pipe_inode = info.st_ino;
  ::close(ends[0]);
  ::close(ends[1]);
  return 0;
}

}  // namespace command_line
