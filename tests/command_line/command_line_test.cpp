// What the programs' arguments ask for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line/command_line.hpp"

namespace {

using command_line::Parse;
using command_line::Request;

TEST(CommandLineParse, ParsesEachArgumentList) {
  const struct {
    std::vector<const char*> arguments;  // after argv[0]
    Request request;
  } cases[] = {
      {{}, Request::kRun},
      {{"--help"}, Request::kHelp},
      {{"--version"}, Request::kVersion},
      {{""}, Request::kBadArguments},
      {{"-"}, Request::kBadArguments},
      {{"--"}, Request::kBadArguments},
      {{"-h"}, Request::kBadArguments},
      {{"--help="}, Request::kBadArguments},
      {{"--helpx"}, Request::kBadArguments},
      {{"--hel"}, Request::kBadArguments},
      {{"--Version"}, Request::kBadArguments},
      {{"--help", "--help"}, Request::kBadArguments},
      {{"--version", "--help"}, Request::kBadArguments},
      {{"--help", ""}, Request::kBadArguments},
      {{"", "--version"}, Request::kBadArguments},
      {{"a", "b", "c"}, Request::kBadArguments},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"program"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // Counted before the null is added, so that argc and argv have the form main gets: for
    // {"--help"} argc is 2 and argv holds three pointers, the last null.
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    // With no arguments argv[1] is the closing null, from which no std::string may be made, so the
    // message reads it only when argc is above 1.
    EXPECT_EQ(Parse(argc, argv.data()), c.request)
        << "argument count " << argc - 1 << (argc > 1 ? ", first '" + std::string(argv[1]) + "'" : std::string());
  }
}

// A program started with no argv[0] at all (argc == 0) runs as with no arguments.
TEST(CommandLineParse, RunsWithAnEmptyArgv) {
  // The closing null is the only element, so there is no argv[1] to read, and argc - 1 would be
  // -1: Parse must not step past element 0.
  const char* const argv[] = {nullptr};
  EXPECT_EQ(Parse(0, argv), Request::kRun);
}

}  // namespace
