// The progress line of a long case, through a pseudo-terminal: shown on a terminal's
// standard error and erased before the answer; absent with --quiet and when standard
// error is not a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solver/case_answer.hpp"
#include "solver/progress_line.hpp"
#include "tests/testing/program_run.hpp"

namespace {

// A first answer, then a long case, and the start of its progress line.
struct LongCase {
  std::string input, shown;
};

// A fold of 81,000 values: 3.28 * 10^9 steps, just past the plan's threshold for a
// progress line (kProgressWork).
LongCase LongFold() {
  std::mt19937_64 random(8);
  std::string input = "1 1 5\n81000 1000000007\n";
  for (int i = 0; i < 81'000; ++i) input += std::to_string(static_cast<std::int64_t>(random())) + " ";
  return {input + "\n0 0\n", "\rsolver: case 2, 81000 values: "};
}

// A product modulo 2^62 - 57 of 2^16 values 1 and enough zeros after them that the plan
// passes kProductProgressWork: the plan counts the zeros, which the tree leaves out, so
// the case takes a small part of a second, and the tree still has nodes of more than
// kProgressNodeSize values (on threads too: past kParallelProductMinValues).
LongCase LongProduct() {
  const std::int64_t m = (std::int64_t{1} << 62) - 57;
  std::vector<std::int64_t> values(std::size_t{1} << 20, 0);
  std::fill_n(values.begin(), std::size_t{1} << 16, 1);
  while (solver::PlanCase(values, m).work < solver::kProductProgressWork) values.resize(values.size() * 5 / 4, 0);
  const std::string n = std::to_string(values.size());
  std::string input = "1 1 5\n" + n + " " + std::to_string(m) + "\n";
  for (const std::int64_t x : values) input += x == 0 ? "0 " : "1 ";
  return {input + "\n0 0\n", "\rsolver: case 2, " + n + " values: "};
}

struct TerminalRun {
  std::string terminal;  // what the terminal received, standard output's and error's
  std::string err;       // standard error when it is a file
  int status = -1;
};

// Runs the solver on input (a file) with standard output on a pseudo-terminal, and
// standard error on it too, or on a file when err_to_file.
TerminalRun RunOnATerminal(const std::string& input, std::vector<std::string> arguments, bool err_to_file) {
  TerminalRun result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int in = test_support::TempFile(input);
  const int err = err_to_file ? test_support::TempFile() : terminal;
  const std::vector<std::string> words = test_support::CommandLine("", SOLVER_PATH, arguments);
  std::vector<char*> argv = test_support::Argv(words);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, 0) < 0 || dup2(terminal, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(SOLVER_PATH, argv.data());
    _exit(127);
  }
  close(terminal);
  close(in);
  // Until the last holder of the terminal's end closes it, when reads fail with EIO.
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    result.terminal.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  if (err_to_file) {
    result.err = test_support::ReadAll(err);
    close(err);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A fold on one and two threads, a product on one and three (the tree's top on the
// calling thread, its parts on the others).
TEST(SolverProgress, ShownOnATerminalAndErasedBeforeTheAnswer) {
  const struct {
    LongCase long_case;
    std::vector<const char*> threads;
  } runs[] = {{LongFold(), {"1", "2"}}, {LongProduct(), {"1", "3"}}};
  for (const auto& [long_case, thread_counts] : runs) {
    for (const char* threads : thread_counts) {
      const TerminalRun run = RunOnATerminal(long_case.input, {"-T", threads}, false);
      ASSERT_EQ(run.status, 0) << long_case.shown << threads;
      // The first answer (the terminal writes "\r\n" for a line break), then the line
      // drawn at least once, erased, and the long case's answer after it.
      const std::string& t = run.terminal;
      ASSERT_EQ(t.rfind("5\r\n", 0), 0u) << t;
      const std::size_t shown = t.find(long_case.shown);
      ASSERT_NE(shown, std::string::npos) << t;
      EXPECT_NE(t.find("% done, about ", shown), std::string::npos) << t;
      const std::size_t erased = t.rfind("\r\x1b[K");
      ASSERT_NE(erased, std::string::npos) << t;
      EXPECT_GT(erased, shown);
      const std::string after = t.substr(erased + 4);
      EXPECT_EQ(after.find("solver:"), std::string::npos) << after;
      EXPECT_EQ(after.size(), after.find("\r\n") + 2) << "one answer line after the erase: " << after;
    }
  }
}

TEST(SolverProgress, AbsentWhenQuietOrNotATerminal) {
  const struct {
    LongCase long_case;
    std::vector<const char*> threads;
  } runs[] = {{LongFold(), {"2"}}, {LongProduct(), {"1", "3"}}};
  for (const auto& [long_case, thread_counts] : runs) {
    for (const char* threads : thread_counts) {
      const TerminalRun quiet = RunOnATerminal(long_case.input, {"-q", "-T", threads}, false);
      EXPECT_EQ(quiet.status, 0);
      EXPECT_EQ(quiet.terminal.find("solver:"), std::string::npos) << quiet.terminal;
      EXPECT_EQ(quiet.terminal.find('\x1b'), std::string::npos) << quiet.terminal;
      const TerminalRun to_file = RunOnATerminal(long_case.input, {"-T", threads}, true);
      EXPECT_EQ(to_file.status, 0);
      EXPECT_EQ(to_file.err, "");
      EXPECT_EQ(to_file.terminal.find("solver:"), std::string::npos) << to_file.terminal;
    }
  }
}

}  // namespace
