#include "command_line/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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
  const std::string name(program);
  if (request == Request::kBadArguments) {
    std::fprintf(stderr, "%s: takes no arguments (try --help)\n", name.c_str());
    return 2;
  }
  const std::string version = name + " " PROJECT_VERSION "\n";
  if (const int error = WriteAll(STDOUT_FILENO, request == Request::kHelp ? usage : version)) {
    std::fprintf(stderr, "%s: write error: %s\n", name.c_str(), std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace command_line
