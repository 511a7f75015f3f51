// A library to preload (LD_PRELOAD) into a program under test that makes one chosen C
// library call fail, for faults that cannot be provoked for real. The environment
// variable FAULT_SHIM says which, as "call:n:errno" (for example "write:3:28"): the
// n-th call (n >= 1) of call fails with that errno. The calls:
//   mkstemp  returns -1 without creating a file;
//   fchmod, write, close  count only calls on the descriptor the last mkstemp returned
//            (the temporary file), so that the program's other descriptors are left
//            alone; write fails without writing, close really closes the descriptor
//            first (as Linux does when close reports an error);
//   rename   returns -1 without renaming.
// Two more forms for write exercise the retry paths instead: errno 0 makes the n-th
// write write only half its bytes (at least one) and report that, and errno EINTR makes
// it fail once with EINTR. In place of the errno, "kill=S" (for example "write:21:kill=15")
// makes the n-th call raise signal S first and then, if the program is still running,
// do its work as usual: a signal that comes at that very step. Every other call, and
// every call when FAULT_SHIM is unset, goes straight to the next definition (the C
// library's).

#include <dlfcn.h>
#include <signal.h>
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

// True when this call of call is the one to fail. For a "kill=S" setting, the call
// that would fail raises S instead and goes on (false).
bool Strike(const char* call) {
  Fault& f = TheFault();
  if (f.n == 0 || strcmp(f.call, call) != 0 || ++f.seen != f.n) return false;
  if (f.signal == 0) return true;
  raise(f.signal);
  return false;
}

int temp_fd = -1;  // the descriptor the last mkstemp returned

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int mkstemp(char* name_template) {
  static auto* real = Next<int(char*)>("mkstemp");
  if (Strike("mkstemp")) {
    errno = TheFault().error;
    return -1;
  }
  temp_fd = real(name_template);
  return temp_fd;
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
  static auto* real = Next<int(int, mode_t)>("fchmod");
  if (fd == temp_fd && Strike("fchmod")) {
    errno = TheFault().error;
    return -1;
  }
  return real(fd, mode);
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static auto* real = Next<ssize_t(int, const void*, size_t)>("write");
  if (fd == temp_fd && Strike("write")) {
    const int error = TheFault().error;
    if (error == 0) return real(fd, data, size > 1 ? size / 2 : size);
    errno = error;
    return -1;
  }
  return real(fd, data, size);
}

extern "C" int close(int fd) {
  static auto* real = Next<int(int)>("close");
  if (fd == temp_fd && Strike("close")) {
    real(fd);
    errno = TheFault().error;
    return -1;
  }
  return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto* real = Next<int(const char*, const char*)>("rename");
  if (Strike("rename")) {
    errno = TheFault().error;
    return -1;
  }
  return real(from, to);
}
