/*
 * Sorts the arguments into one of four requests and answers those that need no run.
 * ParseCommandLine only classifies; AnswerCommandLine prints the text and returns the exit status.
 * Help and version text goes through write rather than stdio, so a failed write is known at once,
 * with its errno.
 */
#include "generator/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace generator {
namespace {

constexpr std::string_view kUsage =
    "Usage: generator\n"
    "       generator --help | --version\n"
    "\n"
    "Writes a fixed test input, twenty lines of lowercase letters, to the file\n"
    "double.in in the working folder (with the GNU C library, the same bytes on every\n"
    "run). Reads no input; prints nothing on success.\n"
    "\n"
    "Exit status: 0 when double.in is written; 1 when it cannot be, reported on\n"
    "standard error as \"generator: cannot write double.in: <reason>\"; 2 for any\n"
    "argument other than --help or --version alone.\n";

constexpr std::string_view kVersion = "generator " PROJECT_VERSION "\n";

// Writes text to fd whole, a write interrupted by a signal or cut short resumed
// where it stopped. Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // Handed back as a value because later library calls may overwrite errno.
      return errno;
    }
    // If write took 100 of 400 bytes, the view now covers the last 300 and the loop goes on from
    // there.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

Request ParseCommandLine(int argc, const char* const* argv) {
  // Also covers argc == 0, so argv[1] is read only when it exists.
  if (argc <= 1) return Request::kRun;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Request::kHelp;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Request::kVersion;
  return Request::kBadArguments;
}

// Requires a request other than kRun, which would get the version text.
int AnswerCommandLine(Request request) {
  if (request == Request::kBadArguments) {
    std::fputs("generator: takes no arguments (try --help)\n", stderr);
    return 2;
  }
  if (const int error = WriteAll(STDOUT_FILENO, request == Request::kHelp ? kUsage : kVersion)) {
    std::fprintf(stderr, "generator: write error: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace generator
