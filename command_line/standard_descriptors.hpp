#pragma once
// Standard descriptors (0, 1, 2) closed when the program starts, held by stand-ins so
// that nothing the program opens later takes their numbers: a folder opened at 1 would
// otherwise be what /dev/stdout leads to, and a file opened at 2 would receive what is
// written to standard error while it is open.

#include <sys/stat.h>

namespace command_line {

// Which standard descriptors were closed, and the pipe whose ends now stand in for them.
struct ClosedStandardDescriptors {
  bool any = false;  // whether any of 0, 1, 2 was closed
  dev_t pipe_device = 0;
  ino_t pipe_inode = 0;

  // Whether info, a stat(2) answer, is of the stand-ins' pipe, which nothing but a link
  // on /proc (/proc/self/fd/1, which /dev/stdout is) can lead to. O(1).
  bool IsStandIn(const struct stat& info) const {
    return any && S_ISFIFO(info.st_mode) && info.st_dev == pipe_device && info.st_ino == pipe_inode;
  }
};

// Puts a stand-in in place of each of descriptors 0, 1 and 2 that is closed: an end of
// one new pipe, the end that cannot be used the way that descriptor is, the read end
// for 1 and 2 and the write end for 0, close-on-exec. A write on 1 or 2 and a read on 0
// then fail with EBADF, as on a closed descriptor, and no descriptor opened later lands
// there. The pipe's other descriptors are closed. To be called before anything is
// opened. Returns 0 and sets *closed (any is false when none was closed, and nothing is
// made), else the errno of the failing pipe2 or fcntl (EMFILE, ENFILE), every
// descriptor as it was. O(1) system calls.
int HoldClosedStandardDescriptors(ClosedStandardDescriptors* closed);

}  // namespace command_line
