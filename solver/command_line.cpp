/*
 * Sorts the arguments into a Request and answers those that need no case input. ParseCommandLine
 * only classifies; AnswerCommandLine prints and returns the exit status. Help and version text
 * goes through WriteAll straight to the descriptor, so a failed write shows up in that status.
 */
#include "solver/command_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace solver {
namespace {

constexpr std::string_view kUsage =
    "Usage: solver < cases\n"
    "       solver --help | --version\n"
    "\n"
    "Reads cases from standard input, each a count N, a modulus M and max(N, 1) values,\n"
    "all signed 64-bit integers, until a header with N + M <= 0 or the end of the\n"
    "input. Prints for each case, on a line of its own, the largest of the elementary\n"
    "symmetric sums e_1 ... e_N of its values, each reduced modulo M step by step.\n"
    "\n"
    "Exit status: 0 when the input ends at such a header or between cases; 1 on input\n"
    "that is not such cases, a read or write error, or a case too large for the memory\n"
    "left, reported as one line on standard error after the answers before it; 2 for\n"
    "any argument other than --help or --version alone.\n";

constexpr std::string_view kVersion = "solver " PROJECT_VERSION "\n";

// Writes text to fd whole, a write interrupted by a signal or cut short resumed
// where it stopped. Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0) {
      // Nothing was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    // If 10 of 25 bytes went out, the next write starts at the 11th with 15 left.
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

Request ParseCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return Request::kRun;
  // The count is tested first, so argv[1] is read only when it exists.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Request::kHelp;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Request::kVersion;
  return Request::kBadArguments;
}

int AnswerCommandLine(Request request) {
  if (request == Request::kBadArguments) {
    std::fputs("solver: takes no arguments (try --help)\n", stderr);
    return 2;
  }
  // A nonzero errno enters the branch. Any request but kHelp gets the version here, so kRun must
  // not be passed in.
  if (const int error = WriteAll(STDOUT_FILENO, request == Request::kHelp ? kUsage : kVersion)) {
    std::fprintf(stderr, "solver: write error: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}

}  // namespace solver
