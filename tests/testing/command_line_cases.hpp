// The command line both programs share, end to end: no arguments but --help or
// --version alone, each answered on standard output without reading standard input or
// writing a file; anything else refused with status 2.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/testing/program_run.hpp"
#include "tests/testing/temp_folder.hpp"

namespace test_support {

struct CommandLineCase {
  std::string name;
  std::vector<std::string> arguments;
  bool to_full_device;  // standard output /dev/full, where every write fails with ENOSPC
  std::string out;      // standard output, or with usage its start
  bool usage;           // out is the usage's start; the usage also names the exit statuses
  std::string err;
  int status;
};
inline void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

// The cases for the program named program, whose --version prints "<program> <version>"
// and whose usage begins with usage_start.
inline std::vector<CommandLineCase> CommandLineCases(const std::string& program, const std::string& version,
                                                     const std::string& usage_start) {
  const std::string refused = program + ": takes no arguments (try --help)\n";
  const std::string full = program + ": write error: No space left on device\n";
  std::vector<CommandLineCase> cases = {
      {"Help", {"--help"}, false, usage_start, true, "", 0},
      {"Version", {"--version"}, false, program + " " + version + "\n", false, "", 0},
      {"HelpToAFullDevice", {"--help"}, true, "", false, full, 1},
      {"VersionToAFullDevice", {"--version"}, true, "", false, full, 1},
      {"RefusedToAFullDevice", {"-"}, true, "", false, refused, 2},
  };
  const struct {
    const char* name;
    std::vector<std::string> arguments;
  } refusals[] = {
      {"Dash", {"-"}},
      {"DoubleDash", {"--"}},
      {"Empty", {""}},
      {"TwoEmpty", {"", ""}},
      {"ShortH", {"-h"}},
      {"ShortV", {"-V"}},
      {"HelpOneDash", {"-help"}},
      {"HelpNoDash", {"help"}},
      {"HelpUpperCase", {"--HELP"}},
      {"HelpWithValue", {"--help="}},
      {"HelpWithSpace", {"--help "}},
      {"VersionCut", {"--versio"}},
      {"FileName", {"double.in"}},
      {"HelpTwice", {"--help", "--help"}},
      {"HelpThenVersion", {"--help", "--version"}},
      {"VersionThenEmpty", {"--version", ""}},
      {"EmptyThenHelp", {"", "--help"}},
      {"WordThenHelp", {"x", "--help"}},
      {"HelpThenDash", {"--help", "-"}},
  };
  for (const auto& r : refusals)
    cases.push_back({std::string("Refuses") + r.name, r.arguments, false, "", false, refused, 2});
  return cases;
}

// Runs a program on each case in a fresh folder, its standard input a pipe that holds
// bytes and stays open: a program that read it would take the bytes and wait, until
// SIGALRM ends it after 20 s and the case fails.
class CommandLineTest : public TempFolderTest, public testing::WithParamInterface<CommandLineCase> {
 protected:
  CommandLineTest() : TempFolderTest("command_line_test") {}

  // Runs the program at path, under emulator (as ProgramRun::emulator) if one is given.
  void Check(const char* path, const char* emulator = "") {
    const CommandLineCase& c = GetParam();
    ProgramRun run;
    run.path = path;
    run.emulator = emulator;
    run.arguments = c.arguments;
    run.folder = folder_;
    if (c.to_full_device) {
      run.out = open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(run.out, 0) << "/dev/full";
    }
    const std::string pending = "1 1 5\n";
    std::string unread;
    const Outcome result = RunWithPendingInput(run, pending, 20, &unread);
    EXPECT_EQ(result.signal, 0) << "ended by a signal (SIGALRM: it waited for input)";
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    if (c.usage) {
      ASSERT_FALSE(result.out.empty());
      EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
      EXPECT_NE(result.out.find("\nExit status: 0"), std::string::npos) << result.out;
      EXPECT_EQ(result.out.back(), '\n');
    } else {
      EXPECT_EQ(result.out, c.out);
    }
    EXPECT_EQ(unread, pending);                     // standard input not read
    EXPECT_EQ(Entries(), std::set<std::string>{});  // no file written
  }
};

}  // namespace test_support
