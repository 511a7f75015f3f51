// A library to preload (LD_PRELOAD) into a program under test that makes one chosen C
// library call fail, for faults that cannot be provoked for real, and that can log the
// calls a replacement of a file makes. The environment variable FAULT_SHIM says which
// call fails, as "call:n:errno" (for example "write:3:28"): the n-th call (n >= 1) of
// call fails with that errno. The calls:
//   create   an openat that creates the temporary file: with O_TMPFILE (an unnamed
//            file) or with O_CREAT | O_EXCL (a named one); returns -1 without creating;
//   fchmod, write, fsync, close  count only calls on the descriptor the last create
//            returned (the temporary file), so that the program's other descriptors are
//            left alone; write fails without writing, close really closes the
//            descriptor first (as Linux does when close reports an error);
//   link     linkat, which names an unnamed file; returns -1 without linking;
//   rename   renameat; returns -1 without renaming.
// Two more forms for write exercise the retry paths instead: errno 0 makes the n-th
// write write only half its bytes (at least one) and report that, and errno EINTR makes
// it fail once with EINTR. In place of the errno, "kill=S" (for example "write:21:kill=15")
// makes the n-th call raise signal S first and then, if the program is still running,
// do its work as usual: a signal that comes at that very step.
//
// FAULT_SHIM_NAMED set (to anything) makes every O_TMPFILE open fail with EOPNOTSUPP,
// as on a file system without unnamed files. FAULT_SHIM_LOG=path appends one line to
// the file at path for each call above that is made (whether it fails or not), and for
// fsync of any other descriptor: "create unnamed", "create named", "fchmod", "write",
// "fsync file", "fsync folder" (a folder's descriptor), "fsync other", "link", "close",
// "rename". Every other call, and every call when none of these is set, goes straight
// to the next definition (the C library's).

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct Fault {
  char call[16] = {};
  long n = 0;  // 0: no fault
  int error = 0;
  int signal = 0;  // "kill=S": S, raised instead of a failure
  long seen = 0;   // calls of call counted so far
};

Fault& TheFault() {
  static Fault fault = [] {
    Fault f;
    const char* setting = getenv("FAULT_SHIM");
    if (setting == nullptr) return f;
    const char* colon = strchr(setting, ':');
    if (colon == nullptr || colon - setting >= static_cast<long>(sizeof f.call)) return f;
    memcpy(f.call, setting, static_cast<size_t>(colon - setting));
    char* rest = nullptr;
    f.n = strtol(colon + 1, &rest, 10);
    if (*rest != ':') return Fault{};
    if (strncmp(rest + 1, "kill=", 5) == 0) {
      f.signal = static_cast<int>(strtol(rest + 6, nullptr, 10));
    } else {
      f.error = static_cast<int>(strtol(rest + 1, nullptr, 10));
    }
    return f;
  }();
  return fault;
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Appends line and "\n" to FAULT_SHIM_LOG's file, if set, by the C library's own calls.
void Log(const char* line) {
  static const int log = [] {
    const char* path = getenv("FAULT_SHIM_LOG");
    if (path == nullptr) return -1;
    return Next<int(int, const char*, int, ...)>("openat")(AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                                                           0600);
  }();
  if (log < 0) return;
  static auto* real_write = Next<ssize_t(int, const void*, size_t)>("write");
  char text[64];
  const int size = snprintf(text, sizeof text, "%s\n", line);
  real_write(log, text, static_cast<size_t>(size));
}

// True when this call of call is the one to fail. For a "kill=S" setting, the call
// that would fail raises S instead and goes on (false).
bool Strike(const char* call) {
  Fault& f = TheFault();
  if (f.n == 0 || strcmp(f.call, call) != 0 || ++f.seen != f.n) return false;
  if (f.signal == 0) return true;
  raise(f.signal);
  return false;
}

int temp_fd = -1;  // the descriptor the last create returned, until it is closed

int OpenAt(const char* real_name, int folder, const char* path, int flags, va_list rest) {
  using OpenAtFunction = int(int, const char*, int, ...);
  static auto* real_openat = Next<OpenAtFunction>("openat");
  static auto* real_openat64 = Next<OpenAtFunction>("openat64");
  OpenAtFunction* const real = strcmp(real_name, "openat") == 0 ? real_openat : real_openat64;
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (!unnamed && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return real(folder, path, flags, mode);
  if (unnamed && getenv("FAULT_SHIM_NAMED") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  Log(unnamed ? "create unnamed" : "create named");
  if (Strike("create")) {
    errno = TheFault().error;
    return -1;
  }
  temp_fd = real(folder, path, flags, mode);
  return temp_fd;
}

}  // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenAt("openat", folder, path, flags, rest);
  va_end(rest);
  return fd;
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenAt("openat64", folder, path, flags, rest);
  va_end(rest);
  return fd;
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
  static auto* real = Next<int(int, mode_t)>("fchmod");
  if (fd != temp_fd) return real(fd, mode);
  Log("fchmod");
  if (Strike("fchmod")) {
    errno = TheFault().error;
    return -1;
  }
  return real(fd, mode);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static auto* real = Next<ssize_t(int, const void*, size_t)>("write");
  if (fd != temp_fd) return real(fd, data, size);
  Log("write");
  if (Strike("write")) {
    const int error = TheFault().error;
    if (error == 0) return real(fd, data, size > 1 ? size / 2 : size);
    errno = error;
    return -1;
  }
  return real(fd, data, size);
}

extern "C" int fsync(int fd) {
  static auto* real = Next<int(int)>("fsync");
  if (fd != temp_fd) {
    struct stat info {};
    Log(fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) ? "fsync folder" : "fsync other");
    return real(fd);
  }
  Log("fsync file");
  if (Strike("fsync")) {
    errno = TheFault().error;
    return -1;
  }
  return real(fd);
}

extern "C" int close(int fd) {
  static auto* real = Next<int(int)>("close");
  if (fd != temp_fd) return real(fd);
  temp_fd = -1;  // the number may be given to another file next
  Log("close");
  if (Strike("close")) {
    real(fd);
    errno = TheFault().error;
    return -1;
  }
  return real(fd);
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) noexcept {
  static auto* real = Next<int(int, const char*, int, const char*, int)>("linkat");
  Log("link");
  if (Strike("link")) {
    errno = TheFault().error;
    return -1;
  }
  return real(from_folder, from, to_folder, to, flags);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) noexcept {
  static auto* real = Next<int(int, const char*, int, const char*)>("renameat");
  Log("rename");
  if (Strike("rename")) {
    errno = TheFault().error;
    return -1;
  }
  return real(from_folder, from, to_folder, to);
}
