#include "command_line/command_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace command_line {
namespace {

// Writes text to fd whole, a write interrupted by a signal or cut short resumed
// where it stopped. Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

Request Parse(int argc, const char* const* argv) {
  if (argc <= 1) return Request::kRun;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Request::kHelp;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Request::kVersion;
  return Request::kBadArguments;
}

int Answer(Request request, std::string_view program, std::string_view usage) {
  // Formatted in place, not in a std::string: the answer needs no memory of its own.
  const int length = static_cast<int>(program.size());
  if (request == Request::kBadArguments) {
    std::fprintf(stderr, "%.*s: takes no arguments (try --help)\n", length, program.data());
    return 2;
  }
  char version[128];
  const int version_length =
      std::snprintf(version, sizeof version, "%.*s %s\n", length, program.data(), PROJECT_VERSION);
  const std::string_view text =
      request == Request::kHelp ? usage
                                : std::string_view(version, std::min<std::size_t>(version_length, sizeof version - 1));
  if (const int error = WriteAll(STDOUT_FILENO, text)) {
    std::fprintf(stderr, "%.*s: write error: %s\n", length, program.data(), std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace command_line
