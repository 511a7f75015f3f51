#include "generator/atomic_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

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

// A file descriptor owned by one object, closed when replaced or destroyed; -1 for none.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// Makes *folder a descriptor of the folder name in at (a folder descriptor or
// AT_FDCWD) that grants nothing but walking on from it (O_PATH); follow is 0 or
// O_NOFOLLOW. Returns 0 or the errno of the open.
int OpenFolder(int at, const char* name, int follow, Descriptor* folder) {
  const int fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | follow);
  if (fd < 0) return errno;
  *folder = Descriptor(fd);
  return 0;
}

// The file a replacement of some path replaces: an entry of a folder, reached with no
// link left to follow.
struct Target {
  Descriptor folder;  // the folder that holds name (O_PATH)
  std::string name;   // one component: not empty, no '/', not "." or ".."
  bool exists = false;
  struct stat info {};       // fstatat's answer about name itself, when exists
  bool system_link = false;  // name is a link on the proc file system (exists is true)
};

// Linux's own limit on the links followed in one path.
constexpr int kMaxLinks = 40;

// Whether a link (whose lstat answer is link) in folder may be followed: not when the
// folder is sticky and world-writable and the link's owner is neither the effective
// user nor the folder's owner, which is how someone else's link planted in /tmp is
// told from one's own. Returns 0, EACCES, or the errno of the folder's fstat.
int MayFollow(int folder, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return 0;
  struct stat info {};
  if (::fstat(folder, &info) != 0) return errno;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  if ((info.st_mode & kShared) != kShared || info.st_uid == link.st_uid) return 0;
  return EACCES;
}

// Whether folder is on the proc file system, whose links (/proc/self/fd/1 to a pipe or
// a deleted file) only the system can follow; false when that cannot be told.
bool OnProc(int folder) {
  struct statfs info {};
  return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Whether the link name in folder, on the proc file system, leads to a stand-in for a
// closed standard descriptor; false when that cannot be told.
bool LeadsToStandIn(int folder, const char* name, const command_line::ClosedStandardDescriptors& closed) {
  struct stat info {};
  return closed.any && ::fstatat(folder, name, &info, 0) == 0 && closed.IsStandIn(info);
}

// Walks path to the file it leads to, which may not exist (see ReplaceFileWithLines).
// Returns 0, else the errno of the failing step: ELOOP after kMaxLinks links, EACCES
// for a link MayFollow refuses, ENOENT for a link on /proc to a stand-in of closed,
// ENAMETOOLONG for a link target of PATH_MAX bytes or more, EISDIR for a path that
// names a folder ("/", "dir/", "..", a link to "."), ENOTDIR for a file where a folder
// must be, else that of an fstatat, readlinkat or open. O(components + links + bytes
// of their targets) system calls and memory.
int FindTarget(const std::string& path, const command_line::ClosedStandardDescriptors& closed, Target* target) {
  std::string rest = path;  // still to walk; when not empty, it starts at a component or a '/'
  int links = 0;
  Descriptor& folder = target->folder;
  if (const int error = OpenFolder(AT_FDCWD, rest.starts_with('/') ? "/" : ".", 0, &folder)) return error;
  for (;;) {
    const std::size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) return EISDIR;  // the path ends at a folder
    const std::size_t end = std::min(rest.find('/', start), rest.size());
    std::string name = rest.substr(start, end - start);
    rest.erase(0, end);
    const bool last = rest.empty();  // a trailing '/' makes the component a folder
    if (last && (name == "." || name == "..")) return EISDIR;

    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !last) return errno;
      target->name = std::move(name);
      return 0;  // a new file
    }
    if (S_ISLNK(info.st_mode)) {
      if (++links > kMaxLinks) return ELOOP;
      if (const int error = MayFollow(folder.get(), info)) return error;
      if (OnProc(folder.get())) {
        if (LeadsToStandIn(folder.get(), name.c_str(), closed)) return ENOENT;
        if (last) {
          target->name = std::move(name);
          target->exists = true;
          target->info = info;
          target->system_link = true;
          return 0;
        }
        // Followed by the system, as /proc/self is.
        if (const int error = OpenFolder(folder.get(), name.c_str(), 0, &folder)) return error;
        continue;
      }
      char link[PATH_MAX];
      const ssize_t size = ::readlinkat(folder.get(), name.c_str(), link, sizeof link);
      if (size < 0) return errno;
      if (size == sizeof link) return ENAMETOOLONG;
      rest.insert(0, link, static_cast<std::size_t>(size));  // size >= 1
      if (link[0] == '/') {
        if (const int error = OpenFolder(AT_FDCWD, "/", 0, &folder)) return error;
      }
      continue;
    }
    if (last) {
      target->name = std::move(name);
      target->exists = true;
      target->info = info;
      return 0;
    }
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    if (const int error = OpenFolder(folder.get(), name.c_str(), O_NOFOLLOW, &folder)) return error;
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

// The temporary file's name in temp_folder, for the signal handler, which may only read
// plain memory; temp_exists says whether it names a file of this process's. All three
// change only while the handled signals are blocked, so a handler never sees them half
// changed.
constexpr char kSuffix[] = ".XXXXXX";  // the X's are replaced
constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
constexpr std::size_t kLetters = kSuffixLength - 1;  // the X's
char temp_name[NAME_MAX + 1];
char* temp_letters = nullptr;  // the X's within temp_name
int temp_folder = -1;
volatile sig_atomic_t temp_exists = 0;

// Sets the kLetters characters at temp_letters to letters and digits that differ from
// call to call (a counter mixed with the clock and the process ID), for a name that is
// not taken yet.
void NewSuffix() {
  static std::uint64_t calls = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Unsigned, so the products and shifts wrap as intended; the finaliser of SplitMix64
  // spreads each input bit over all 64.
  std::uint64_t bits = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                       (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++calls * 0x9E3779B97F4A7C15u);
  bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9u;
  bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBu;
  bits ^= bits >> 31;
  constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::uint64_t kBase = sizeof kDigits - 1;  // 62^6 < 2^64: each letter takes fresh bits
  for (std::size_t i = 0; i < kLetters; ++i, bits /= kBase) temp_letters[i] = kDigits[bits % kBase];
}

// Names tried before giving up with EEXIST, as other processes may have taken some.
constexpr int kNameAttempts = 100;

// Creates temp_name in temp_folder under a new suffix, mode 0600, for writing. Returns
// the descriptor, else -1 with errno set (EEXIST after kNameAttempts names taken).
int CreateNamed() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    NewSuffix();
    const int fd = ::openat(temp_folder, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The path through which the system finds the file open at fd (as linkat needs).
void ProcPath(int fd, char (&path)[32]) { std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }

// Creates an unnamed file for writing in temp_folder, mode 0600. Returns the
// descriptor, else -1 with errno set: EOPNOTSUPP where the file system, the kernel
// (EISDIR from kernels before 3.11) or a missing /proc/self/fd rules the unnamed file
// out, else the errno of the open.
int CreateUnnamed() {
  const int fd = ::openat(temp_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EISDIR) errno = EOPNOTSUPP;
    return -1;
  }
  char path[32];
  ProcPath(fd, path);
  struct stat info {};
  if (::lstat(path, &info) != 0) {
    ::close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
}

// Gives the unnamed file open at fd the name temp_name in temp_folder under a new
// suffix. Returns 0 or the errno of the failing linkat (EEXIST after kNameAttempts
// names taken).
int NameUnnamed(int fd) {
  char path[32];
  ProcPath(fd, path);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    NewSuffix();
    if (::linkat(AT_FDCWD, path, temp_folder, temp_name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The signals whose default action ends the process and which can be caught, but
// SIGXFSZ, which is ignored instead; SIGRTMIN to SIGRTMAX besides.
constexpr int kFatalSignals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                 SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// Installed with SA_RESETHAND, so the signal's default action is back in place: raised
// again (it is blocked while the handler runs), the signal is delivered as soon as the
// handler returns, and ends the process, with a core dump where that action makes one.
// Async-signal-safe: unlinkat and raise on memory prepared in advance.
void RemoveTempFileAndEnd(int signal) {
  if (temp_exists) ::unlinkat(temp_folder, temp_name, 0);
  ::raise(signal);
}

// For its lifetime: the handler above for each fatal signal that is not ignored, and
// SIGXFSZ ignored. Starts with the fatal signals blocked. Restores the earlier actions,
// then the earlier mask.
class SignalScope {
 public:
  SignalScope() {
    sigemptyset(&fatal_);
    for (const int signal : kFatalSignals) sigaddset(&fatal_, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&fatal_, signal);
    ::sigprocmask(SIG_BLOCK, &fatal_, &earlier_mask_);
    struct sigaction handle {};
    handle.sa_handler = RemoveTempFileAndEnd;
    handle.sa_mask = fatal_;  // one handler at a time
    handle.sa_flags = SA_RESETHAND;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&fatal_, signal) != 1) continue;
      ::sigaction(signal, nullptr, &earlier_[signal]);
      if (earlier_[signal].sa_handler != SIG_IGN) ::sigaction(signal, &handle, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &earlier_[SIGXFSZ]);
  }
  ~SignalScope() {
    Block();
    for (int signal = 1; signal < NSIG; ++signal) {
      if (signal == SIGXFSZ || sigismember(&fatal_, signal) == 1) ::sigaction(signal, &earlier_[signal], nullptr);
    }
    Unblock();
  }
  SignalScope(const SignalScope&) = delete;
  SignalScope& operator=(const SignalScope&) = delete;

  // Holds the fatal signals back until Unblock, which puts the earlier mask back.
  void Block() { ::sigprocmask(SIG_BLOCK, &fatal_, nullptr); }
  void Unblock() { ::sigprocmask(SIG_SETMASK, &earlier_mask_, nullptr); }

 private:
  sigset_t fatal_;
  sigset_t earlier_mask_;
  struct sigaction earlier_[NSIG];  // by signal number, for SIGXFSZ and those in fatal_
};

// Writes lines into name in folder as an ordinary open for writing does, for a device,
// FIFO or socket, which a rename would replace by a regular file, or for a link on
// /proc (follow: O_NOFOLLOW else). Returns 0 or the errno of the failing open, write or
// close.
int WriteInto(int folder, const char* name, bool follow, std::span<const std::string> lines) {
  // O_TRUNC has no effect on a device or FIFO; on a file reached through /proc, it makes
  // the file hold the lines alone, as an ordinary open would.
  const int fd = ::openat(folder, name, O_WRONLY | O_TRUNC | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno;
  int error = WriteLines(fd, lines);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Flushes folder's entries to the disk, if it can be opened for reading; errors are not
// told, as the rename they would concern has already been done.
void SyncFolder(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int ReplaceFileWithLines(const std::string& path, std::span<const std::string> lines,
                         const command_line::ClosedStandardDescriptors& closed) {
  Target target;
  if (const int error = FindTarget(path, closed, &target)) return error;
  const char* const name = target.name.c_str();
  if (target.system_link || (target.exists && !S_ISREG(target.info.st_mode) && !S_ISDIR(target.info.st_mode))) {
    // No temporary file to remove, but SIGXFSZ ignored all the same, so that a file-size
    // limit on a file reached through /proc is "File too large" here too.
    SignalScope signals;
    signals.Unblock();
    return WriteInto(target.folder.get(), name, target.system_link, lines);
  }
  if (target.exists && S_ISDIR(target.info.st_mode)) return EISDIR;
  if (target.exists && ::faccessat(target.folder.get(), name, W_OK, AT_EACCESS) != 0) return errno;
  if (target.name.size() + kSuffixLength >= sizeof temp_name) return ENAMETOOLONG;

  SignalScope signals;  // blocked until temp_exists tells whether a named file was made
  std::memcpy(temp_name, name, target.name.size());
  std::memcpy(temp_name + target.name.size(), kSuffix, sizeof kSuffix);
  temp_letters = temp_name + target.name.size() + 1;
  temp_folder = target.folder.get();
  int fd = CreateUnnamed();
  const bool unnamed = fd >= 0;
  if (!unnamed && errno == EOPNOTSUPP) fd = CreateNamed();
  const int create_error = fd < 0 ? errno : 0;
  temp_exists = fd >= 0 && !unnamed;
  signals.Unblock();
  if (create_error != 0) return create_error;

  int error = 0;
  if (target.exists) {
    error = KeepOwnerAndMode(fd, target.info);
  } else if (::fchmod(fd, OrdinaryFileMode()) != 0) {
    error = errno;
  }
  if (error == 0) error = WriteLines(fd, lines);
  if (error == 0 && ::fsync(fd) != 0) error = errno;  // the bytes are on the disk before the name
  signals.Block();  // the file is renamed into place or removed before a signal is taken
  if (error == 0 && unnamed) {
    error = NameUnnamed(fd);
    temp_exists = error == 0;
  }
  // The descriptor is released even when close reports an error, so it is closed once.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(temp_folder, temp_name, temp_folder, name) != 0) error = errno;
  if (error != 0 && temp_exists) ::unlinkat(temp_folder, temp_name, 0);
  temp_exists = 0;
  if (error == 0) SyncFolder(target.folder.get());  // the rename on the disk before a held signal ends the run
  signals.Unblock();
  return error;  // a signal held back was taken at Unblock, with the handler still in place
}

}  // namespace generator
