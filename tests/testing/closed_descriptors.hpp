// The stand-ins for closed standard descriptors, checked in a child process, whose
// descriptors 0, 1 and 2 a test may close without harm to its own.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace test_support {

// In a child: closes each of descriptors 0, 1 and 2 whose bit is set in closed_mask,
// calls hold (which puts the stand-ins in place, and returns its own faults as text),
// and checks that each closed descriptor is now open, close-on-exec, read-only for 1
// and 2 and write-only for 0, failing a write (1, 2) or a read (0) with EBADF; that the
// others are the files they were; and that the next descriptor opened is the one that
// would have been before (no end of the pipe left behind). Returns the faults found,
// one line each, or "" when there are none.
inline std::string CheckStandIns(int closed_mask, const std::function<std::string()>& hold) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return "cannot make the report pipe\n";
  const pid_t pid = fork();
  if (pid == 0) {
    std::string faults;
    auto fault = [&faults](int fd, const char* what) {
      faults += "descriptor " + std::to_string(fd) + ": " + what + "\n";
    };
    struct stat before[3]{};
    for (int fd = 0; fd < 3; ++fd) fstat(fd, &before[fd]);
    for (int fd = 0; fd < 3; ++fd) {
      if ((closed_mask >> fd) & 1) close(fd);
    }
    const int next_before = fcntl(report[1], F_DUPFD, 3);
    close(next_before);
    faults += hold();
    for (int fd = 0; fd < 3; ++fd) {
      const int flags = fcntl(fd, F_GETFL);
      if (((closed_mask >> fd) & 1) == 0) {
        struct stat info {};
        if (fstat(fd, &info) != 0 || info.st_dev != before[fd].st_dev || info.st_ino != before[fd].st_ino) {
          fault(fd, "open, but changed");
        }
        continue;
      }
      if (flags < 0) {
        fault(fd, "still closed");
        continue;
      }
      if ((flags & O_ACCMODE) != (fd == 0 ? O_WRONLY : O_RDONLY)) fault(fd, "open in the direction it is used in");
      if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) fault(fd, "not close-on-exec");
      char byte = 'x';
      const ssize_t n = fd == 0 ? read(fd, &byte, 1) : write(fd, &byte, 1);
      if (n != -1 || errno != EBADF) fault(fd, "used without EBADF");
    }
    const int next = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (next != next_before) {
      faults += "the next descriptor is " + std::to_string(next) + ", not " + std::to_string(next_before) + "\n";
    }
    if (write(report[1], faults.data(), faults.size()) != static_cast<ssize_t>(faults.size())) _exit(2);
    _exit(0);
  }
  close(report[1]);
  std::string faults;
  char buffer[4096];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) faults.append(buffer, static_cast<std::size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) faults += "the child did not end normally\n";
  return faults;
}

}  // namespace test_support
