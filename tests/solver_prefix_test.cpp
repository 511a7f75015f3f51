// The real solver on every prefix of a sample input, cut at each byte. Whatever the cut,
// it writes exactly the answers of the cases the prefix completes, whole lines only,
// and then either ends with status 0 (the cut leaves only white space after the last
// complete case, or falls after the terminator) or with status 1 and one line on
// stderr; it never hangs or dies by a signal.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program_run.hpp"
#include "solver/fold.hpp"

namespace {

using test_support::Outcome;

// Runs the solver on input; a run still going after ten seconds is ended by SIGALRM.
Outcome RunSolver(const std::string& input) {
  test_support::ProgramRun run;
  run.path = SOLVER_PATH;
  run.input = input;
  run.before_exec = [] { alarm(10); };
  return test_support::RunProgram(run);
}

// The sample: numerals, each followed by the white space after it. Several cases, with
// signs, leading zeros, lines of their own, N <= 0, a single value at the 64-bit edge,
// a product that wraps, and the terminator.
struct Piece {
  const char* numeral;
  const char* space;
};
const Piece kSample[] = {
    {"3", " "}, {"10", "\n"}, {"2", " "}, {"3", " "}, {"4", "\n"},                     // 9
    {"-2", " "}, {"5", " "}, {"-17", "\n"},                                             // -17
    {"4", " "}, {"+97", "\n"}, {"+1", " "}, {"-2", "\n"}, {"3", " "}, {"-0004", "\n"},
    {"2", "  "}, {"1000000007", " "}, {"5000000000000000000", "\t"}, {"-33", "\n"},
    {"1", " "}, {"0", " "}, {"-9223372036854775808", "\r\n"},
    {"5", " "}, {"-3", "\n"}, {"1", " "}, {"2", " "}, {"3", " "}, {"4", " "}, {"55", " \n\n"},
    {"0", " "}, {"0", "\n"},
};

// A numeral the test itself wrote, within the 64-bit range, or a prefix of one.
std::int64_t Value(const std::string& numeral) { return std::stoll(numeral); }

struct Expected {
  std::string out;
  bool fails;  // status 1 with one message; else status 0
};

// What the solver must do with the first cut bytes of the sample: the numerals the
// prefix holds (the last one possibly cut short), read as cases.
Expected ExpectedFor(std::size_t cut) {
  std::vector<std::string> numerals;
  std::size_t offset = 0;
  for (const Piece& piece : kSample) {
    const std::string numeral = piece.numeral;
    if (offset < cut) numerals.push_back(numeral.substr(0, cut - offset));
    offset += numeral.size() + std::string(piece.space).size();
  }
  Expected expected{"", false};
  std::size_t next = 0;
  for (;;) {
    if (next == numerals.size()) return expected;  // the end where a header would start
    if (next + 2 > numerals.size()) break;
    for (std::size_t i = next; i < next + 2; ++i)
      if (numerals[i].find_first_of("0123456789") == std::string::npos) expected.fails = true;
    if (expected.fails) return expected;
    const std::int64_t n = Value(numerals[next]);
    const std::int64_t m = Value(numerals[next + 1]);
    next += 2;
    if (static_cast<__int128>(n) + m <= 0) return expected;
    const std::size_t count = n < 1 ? 1 : static_cast<std::size_t>(n);
    if (next + count > numerals.size()) break;
    std::vector<std::int64_t> values;
    for (std::size_t i = next; i < next + count; ++i) {
      if (numerals[i].find_first_of("0123456789") == std::string::npos) break;  // a lone sign
      values.push_back(Value(numerals[i]));
    }
    if (values.size() < count) break;
    next += count;
    expected.out += std::to_string(count == 1 ? values[0] : solver::MaxEntry(solver::FoldTableReference(values, m)));
    expected.out += "\n";
  }
  expected.fails = true;
  return expected;
}

TEST(SolverPrefix, EveryCutGivesTheCompleteCasesAndOneEnding) {
  std::string sample;
  for (const Piece& piece : kSample) sample += std::string(piece.numeral) + piece.space;
  // The whole sample is answered as the fold gives its cases.
  auto answer = [](std::vector<std::int64_t> values, std::int64_t m) {
    return std::to_string(solver::MaxEntry(solver::FoldTableReference(values, m))) + "\n";
  };
  ASSERT_EQ(ExpectedFor(sample.size()).out,
            "9\n-17\n" + answer({1, -2, 3, -4}, 97) + answer({5'000'000'000'000'000'000, -33}, 1'000'000'007) +
                "-9223372036854775808\n" + answer({1, 2, 3, 4, 55}, -3));
  EXPECT_FALSE(ExpectedFor(sample.size()).fails);

  int clean_ends = 0, failures = 0;
  for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
    const std::string prefix = sample.substr(0, cut);
    const Expected expected = ExpectedFor(cut);
    const Outcome outcome = RunSolver(prefix);
    SCOPED_TRACE("prefix of " + std::to_string(cut) + " bytes: \"" + prefix + "\"");
    ASSERT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.out, expected.out);
    if (expected.fails) {
      ++failures;
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err.rfind("solver: line ", 0), 0u) << outcome.err;
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    } else {
      ++clean_ends;
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
    }
  }
  // Both endings occur many times over.
  EXPECT_GT(clean_ends, 40) << failures;
  EXPECT_GT(failures, 60) << clean_ends;
}

}  // namespace
