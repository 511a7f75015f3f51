#include "generator/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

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

}  // namespace

int ReplaceFileWithLines(const std::string& path, std::span<const std::string> lines) {
  std::string temp_path = path + ".XXXXXX";  // same folder, so rename stays atomic
  const int fd = ::mkstemp(temp_path.data());
  if (fd < 0) return errno;

  int error = ::fchmod(fd, OrdinaryFileMode()) != 0 ? errno : 0;
  if (error == 0) error = WriteLines(fd, lines);
  // The descriptor is released even when close reports an error, so it is closed once.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp_path.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp_path.c_str());
  return error;
}

}  // namespace generator
