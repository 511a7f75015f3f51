// The real solver on every prefix of a sample input, cut at each byte. Whatever the cut,
// it writes exactly the answers of the cases the case reader finds complete in the
// prefix, whole lines only, and then either ends with status 0 (the cut leaves only
// white space after the last complete case, or falls after the terminator) or with
// status 1 and the case reader's fault on stderr; it never hangs or dies by a signal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "solver/fold/fold.hpp"
#include "solver/io/case_reader.hpp"
#include "solver/io/number_reader.hpp"
#include "solver/memory/large_allocator.hpp"
#include "tests/testing/number_scan.hpp"
#include "tests/testing/program_run.hpp"

namespace {

using test_support::Outcome;

// Runs the solver on input; a run still going after ten seconds is ended by SIGALRM.
Outcome RunSolver(const std::string& input) {
  test_support::ProgramRun run;
  run.path = SOLVER_PATH;
  run.emulator = SOLVER_EMULATOR;
  run.input = input;
  run.before_exec = [] { alarm(10); };
  return test_support::RunProgram(run);
}

// The sample: several cases, with signs, leading zeros, lines of their own, N <= 0, a
// single value at the 64-bit edge, a product that wraps, and the terminator.
const std::string kSample =
    "3 10\n2 3 4\n"  // 9
    "-2 5 -17\n"     // -17
    "4 +97\n+1 -2\n3 -0004\n"
    "2  1000000007 5000000000000000000\t-33\n"
    "1 0 -9223372036854775808\r\n"
    "5 -3\n1 2 3 4 55 \n\n"
    "0 0\n";

struct Expected {
  std::string out;
  std::string err;  // empty for status 0, else the one line of a status 1
};

// What the solver must do with input: the answers of the cases the case reader yields
// (by the plain fold) and, if it stops at a fault, that fault's line.
Expected ExpectedFor(const std::string& input) {
  test_support::MemorySource source(test_support::Bytes(input));
  solver::NumberReader numbers(source, 4096);
  solver::CaseReader cases(numbers);
  solver::LargeVector<std::int64_t> values;
  Expected expected;
  for (;;) {
    switch (cases.Next(values)) {
      case solver::CaseStatus::kCase:
        expected.out += std::to_string(
            values.size() == 1 ? values[0]
                               : solver::MaxEntry(solver::FoldTableReference(values, cases.Header().modulus)));
        expected.out += "\n";
        break;
      case solver::CaseStatus::kEnd: return expected;
      case solver::CaseStatus::kFault: expected.err = "solver: " + cases.Fault() + "\n"; return expected;
    }
  }
}

TEST(SolverPrefix, EveryCutGivesTheCompleteCasesAndOneEnding) {
  const std::string& sample = kSample;
  // The whole sample is answered as the fold gives its cases.
  auto answer = [](std::vector<std::int64_t> values, std::int64_t m) {
    return std::to_string(solver::MaxEntry(solver::FoldTableReference(values, m))) + "\n";
  };
  const Expected whole = ExpectedFor(sample);
  ASSERT_EQ(whole.out, "9\n-17\n" + answer({1, -2, 3, -4}, 97) +
                           answer({5'000'000'000'000'000'000, -33}, 1'000'000'007) + "-9223372036854775808\n" +
                           answer({1, 2, 3, 4, 55}, -3));
  EXPECT_EQ(whole.err, "");

  int clean_ends = 0, failures = 0;
  for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
    const std::string prefix = sample.substr(0, cut);
    const Expected expected = ExpectedFor(prefix);
    const Outcome outcome = RunSolver(prefix);
    SCOPED_TRACE("prefix of " + std::to_string(cut) + " bytes: \"" + prefix + "\"");
    ASSERT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, expected.out);
    EXPECT_EQ(outcome.err, expected.err);
    EXPECT_EQ(outcome.status, expected.err.empty() ? 0 : 1);
    ++(expected.err.empty() ? clean_ends : failures);
  }
  // Both endings occur many times over.
  EXPECT_GT(clean_ends, 40) << failures;
  EXPECT_GT(failures, 60) << clean_ends;
}

}  // namespace
