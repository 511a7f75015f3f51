#include "command_line/command_line.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace command_line {

Request Parse(int argc, const char* const* argv) {
  if (argc <= 1) return Request::kRun;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return Request::kHelp;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return Request::kVersion;
  return Request::kBadArguments;
}

int Answer(Request request, std::string_view program, std::string_view usage) {
  const int length = static_cast<int>(program.size());
  if (request == Request::kBadArguments) {
    std::fprintf(stderr, "%.*s: takes no arguments (try --help)\n", length, program.data());
    return 2;
  }
  // Standard output through stdio, which carries on after partial writes; the answer
  // is made of no memory of its own. The flush tells whether every byte was written,
  // and errno is the failing write's.
  const bool put = request == Request::kHelp ? std::fwrite(usage.data(), 1, usage.size(), stdout) == usage.size()
                                             : std::printf("%.*s %s\n", length, program.data(), PROJECT_VERSION) >= 0;
  if (!put || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%.*s: write error: %s\n", length, program.data(), std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace command_line
