#include "generator/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace generator {

namespace {

// Writes all of data to fd. Returns 0 or the errno of the failing write.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;  // 0 < written <= size
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// Writes every line and its "\n" to fd. Returns 0 or the first failing write's errno.
int WriteLines(int fd, std::span<const std::string> lines) {
  for (const std::string& line : lines) {
    if (const int error = WriteAll(fd, line.data(), line.size())) return error;
    if (const int error = WriteAll(fd, "\n", 1)) return error;
  }
  return 0;
}

// The mode an ordinary creat() would give: 0666 less the process's umask, which can
// only be read by setting it, so it is put back at once.
mode_t OrdinaryFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The file a replacement of some path replaces.
struct Target {
  std::string path;
  bool exists = false;
  struct stat info {};  // lstat's answer when exists
};

// Linux's own limit on the links followed in one path.
constexpr int kMaxLinks = 40;

// Follows the symbolic links that start at path to the file they end at, which may not
// exist. Returns 0, else the errno of the failing lstat or readlink (ELOOP after
// kMaxLinks links, ENAMETOOLONG for a link target of PATH_MAX bytes or more).
int FollowLinks(const std::string& path, Target* target) {
  target->path = path;
  for (int links = 0;; ++links) {
    if (::lstat(target->path.c_str(), &target->info) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(target->info.st_mode)) {
      target->exists = true;
      return 0;
    }
    if (links == kMaxLinks) return ELOOP;
    char link[PATH_MAX];
    const ssize_t size = ::readlink(target->path.c_str(), link, sizeof link);
    if (size < 0) return errno;
    if (size == sizeof link) return ENAMETOOLONG;
    const std::string_view link_target(link, static_cast<std::size_t>(size));  // size >= 1
    if (link_target.front() == '/') {
      target->path = link_target;
    } else {
      // The link's folder is the path up to its last '/'; with none, npos + 1 wraps to 0.
      target->path.replace(target->path.rfind('/') + 1, std::string::npos, link_target);
    }
  }
}

// Gives fd the owner and group of existing as far as this process may (EPERM leaves
// this process's), then its mode: after them, as a change of owner clears the set-ID
// bits. Returns 0 or the errno of the failing call.
int KeepOwnerAndMode(int fd, const struct stat& existing) {
  if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    if (errno != EPERM) return errno;
    if (::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0 && errno != EPERM) return errno;
  }
  return ::fchmod(fd, existing.st_mode & 07777) != 0 ? errno : 0;
}

// The signals that remove the temporary file before they end the process.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file's path, for the signal handler, which may only read plain memory;
// temp_exists says whether it names a file of this process's. Both change only while
// kInterrupts are blocked, so a handler never sees them half changed.
char temp_path[PATH_MAX];
volatile sig_atomic_t temp_exists = 0;

// Installed with SA_RESETHAND, so the signal's default action is back in place: raised
// again (it is blocked while the handler runs), the signal is delivered as soon as the
// handler returns, and ends the process.
void RemoveTempFileAndEnd(int signal) {
  if (temp_exists) ::unlink(temp_path);
  ::raise(signal);
}

// For its lifetime: the handler above for each of kInterrupts that is not ignored, and
// SIGXFSZ ignored. Starts with kInterrupts blocked. Restores the earlier actions, then
// the earlier mask.
class SignalScope {
 public:
  SignalScope() {
    sigemptyset(&interrupts_);
    for (const int signal : kInterrupts) sigaddset(&interrupts_, signal);
    ::sigprocmask(SIG_BLOCK, &interrupts_, &earlier_mask_);
    struct sigaction handle {};
    handle.sa_handler = RemoveTempFileAndEnd;
    handle.sa_mask = interrupts_;  // one handler at a time
    handle.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
      ::sigaction(kInterrupts[i], nullptr, &earlier_[i]);
      if (earlier_[i].sa_handler != SIG_IGN) ::sigaction(kInterrupts[i], &handle, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &earlier_file_size_);
  }
  ~SignalScope() {
    Block();
    for (std::size_t i = 0; i < std::size(kInterrupts); ++i) ::sigaction(kInterrupts[i], &earlier_[i], nullptr);
    ::sigaction(SIGXFSZ, &earlier_file_size_, nullptr);
    Unblock();
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

  // Holds kInterrupts back until Unblock, which puts the earlier mask back.
  void Block() { ::sigprocmask(SIG_BLOCK, &interrupts_, nullptr); }
  void Unblock() { ::sigprocmask(SIG_SETMASK, &earlier_mask_, nullptr); }

 private:
  sigset_t interrupts_;
  sigset_t earlier_mask_;
  struct sigaction earlier_[std::size(kInterrupts)];
  struct sigaction earlier_file_size_;
};

// Writes lines into the existing file at path as an ordinary open for writing does,
// for a device, FIFO or socket, which a rename would replace by a regular file.
// Returns 0 or the errno of the failing open, write or close.
int WriteInto(const std::string& path, std::span<const std::string> lines) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);  // O_TRUNC: no effect here
  if (fd < 0) return errno;
  int error = WriteLines(fd, lines);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

int ReplaceFileWithLines(const std::string& path, std::span<const std::string> lines) {
  // The system's own resolution of path, as open's, also follows the links under
  // /proc/self/fd (/dev/stdout's), whose text names no file when they lead to a pipe.
  struct stat final_file {};
  if (::stat(path.c_str(), &final_file) == 0 && !S_ISREG(final_file.st_mode) && !S_ISDIR(final_file.st_mode)) {
    return WriteInto(path, lines);
  }
  Target target;
  if (const int error = FollowLinks(path, &target)) return error;
  if (target.exists && S_ISDIR(target.info.st_mode)) return EISDIR;
  if (target.exists && ::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  constexpr char kSuffix[] = ".XXXXXX";  // same folder as the target, so rename stays atomic
  if (target.path.size() + sizeof kSuffix > sizeof temp_path) return ENAMETOOLONG;

  SignalScope signals;  // blocked until temp_exists tells whether the file was made
  std::memcpy(temp_path, target.path.data(), target.path.size());
  std::memcpy(temp_path + target.path.size(), kSuffix, sizeof kSuffix);
  const int fd = ::mkstemp(temp_path);
  const int create_error = fd < 0 ? errno : 0;
  temp_exists = fd >= 0;
  signals.Unblock();
  if (create_error != 0) return create_error;

  int error = 0;
  if (target.exists) {
    error = KeepOwnerAndMode(fd, target.info);
  } else if (::fchmod(fd, OrdinaryFileMode()) != 0) {
    error = errno;
  }
  if (error == 0) error = WriteLines(fd, lines);
  // The descriptor is released even when close reports an error, so it is closed once.
  if (::close(fd) != 0 && error == 0) error = errno;
  signals.Block();  // the file is renamed into place or removed before a signal is taken
  if (error == 0 && ::rename(temp_path, target.path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp_path);
  temp_exists = 0;
  return error;  // a signal held back is taken once ~SignalScope has restored its action
}

}  // namespace generator
