// The solver program end to end: answers, statuses, messages, and what reaches
// standard output before a fault.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "solver/fold/fold.hpp"
#include "solver/io/input.hpp"
#include "solver/product_path.hpp"
#include "tests/testing/case_answers.hpp"
#include "tests/testing/command_line_cases.hpp"
#include "tests/testing/program_run.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using test_support::Outcome;

// Why the solver cannot be run under a cap on its address space here, or empty where
// it can: AddressSanitizer's shadow memory needs more, and an emulator running the
// solver would be capped as well.
std::string WhyNoAddressSpaceCap() {
#if defined(__SANITIZE_ADDRESS__)
  return "a cap on the address space leaves AddressSanitizer no room for its shadow memory";
#elif defined(__SANITIZE_THREAD__)
  return "a cap on the address space leaves ThreadSanitizer no room for its shadow memory";
#else
  const std::string emulator = SOLVER_EMULATOR;
  if (!emulator.empty()) return "a cap on the address space would also bind the solver's emulator, " + emulator;
  return {};
#endif
}

// The options of every run below but those of the command line's own tests: none, or
// "-T SOLVER_THREADS" in the build of this file that runs it all on threads
// (solver_cli_threads_test): the same bytes, statuses and timings of the answers.
#if defined(SOLVER_THREADS)
const std::vector<std::string> kRunArguments = {"-T", SOLVER_THREADS};
#else
const std::vector<std::string> kRunArguments = {};
#endif

struct Wiring {
  int in = -1;   // standard input, or -1 for a file holding the input
  int out = -1;  // standard output, or -1 for a file read back into Outcome::out
  bool ignore_sigpipe = false;
  // A cap on the address space in KiB, or 0 for none; not set where WhyNoAddressSpaceCap
  // says why not. A run the cap does not stop ends by SIGALRM after a minute.
  rlim_t memory_limit_kib = 0;
};

// Runs the solver on input with the given descriptors; closes those passed in.
Outcome RunSolver(const std::string& input, Wiring setup = {}) {
  test_support::ProgramRun run;
  run.path = SOLVER_PATH;
  run.emulator = SOLVER_EMULATOR;

  run.arguments = kRunArguments;
  run.input = input;
  run.in = setup.in;
  run.out = setup.out;
  const rlim_t cap_kib = WhyNoAddressSpaceCap().empty() ? setup.memory_limit_kib : 0;
  run.before_exec = [setup, cap_kib] {
    signal(SIGPIPE, setup.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (cap_kib != 0) {
      const rlimit limit{cap_kib << 10, cap_kib << 10};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
      alarm(60);
    }
  };
  return test_support::RunProgram(run);
}

struct Row {
  std::string input;
  std::string out;
  std::string err;
  int status;
};

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    const Outcome outcome = RunSolver(row.input);
    EXPECT_EQ(outcome.out, row.out) << "input: " << row.input;
    EXPECT_EQ(outcome.err, row.err) << "input: " << row.input;
    EXPECT_EQ(outcome.status, row.status) << "input: " << row.input;
  }
}

// The worked examples, each alone and all in one run.
TEST(SolverCli, WorkedExamples) {
  std::vector<Row> rows;
  for (const test_data::WorkedExample& example : test_data::kWorkedExamples) {
    std::string input = std::to_string(example.values.size()) + " " + std::to_string(example.m) + "\n";
    for (const std::int64_t v : example.values) input += std::to_string(v) + " ";
    rows.push_back({input + "\n0 0\n", std::to_string(example.answer) + "\n", "", 0});
  }
  ExpectRows(rows);
  std::string all_in, all_out;
  for (const Row& row : rows) {
    all_in += row.input.substr(0, row.input.size() - 4);  // without the terminator
    all_out += row.out;
  }
  ExpectRows({{all_in + "0 0\n", all_out, "", 0}});
}

// --help and --version answer on standard output without reading standard input; a bad
// argument is refused with one line naming it, status 2, nothing read. The solver has
// options of its own (solver/options.hpp), so its refusals are its own too.
std::vector<test_support::CommandLineCase> SolverCommandLineCases() {
  std::vector<test_support::CommandLineCase> cases;
  for (test_support::CommandLineCase& c : test_support::CommandLineCases(
           "solver", PROJECT_VERSION, "Usage: solver [-T COUNT] [-q] < cases\n       solver --help | --version\n\n")) {
    if (c.status != 2) cases.push_back(std::move(c));
  }
  const std::string count_range = " (an integer from 0 to 1024) (try --help)\n";
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
  } refusals[] = {
      {"Dash", {"-"}, "unexpected argument '-'"},
      {"Empty", {""}, "unexpected argument ''"},
      {"FileName", {"double.in"}, "unexpected argument 'double.in'"},
      {"OperandAfterOptions", {"-T", "2", "x"}, "unexpected argument 'x'"},
      {"OperandAfterDoubleDash", {"--", "-T2"}, "unexpected argument '-T2'"},
      {"ShortH", {"-h"}, "unknown option '-h'"},
      {"ShortV", {"-V"}, "unknown option '-V'"},
      {"InACluster", {"-qx"}, "unknown option '-x'"},
      {"HelpOneDash", {"-help"}, "unknown option '-h'"},
      {"HelpUpperCase", {"--HELP"}, "bad option '--HELP'"},
      {"HelpWithValue", {"--help="}, "bad option '--help='"},
      {"QuietWithValue", {"--quiet=1"}, "bad option '--quiet=1'"},
      {"HelpTwice", {"--help", "--help"}, "--help takes no other argument"},
      {"HelpThenVersion", {"--help", "--version"}, "--help takes no other argument"},
      {"VersionAndThreads", {"--version", "-T2"}, "--version takes no other argument"},
      {"ThreadsWithoutCount", {"-T"}, "option '-T' needs a thread count"},
      {"LongThreadsWithoutCount", {"--threads"}, "option '--threads' needs a thread count"},
  };
  for (const auto& r : refusals) {
    cases.push_back(
        {std::string("Refuses") + r.name, r.arguments, false, "", false, "solver: " + r.err + " (try --help)\n", 2});
  }
  // COUNT: decimal digits alone, 0 to 1024.
  for (const char* count :
       {"", "-1", "+1", " 1", "1 ", "1x", "0x10", "1e3", "1.0", "1025", "4294967297", "99999999999999999999", "\xff"}) {
    for (const bool long_form : {false, true}) {
      std::vector<std::string> arguments = long_form ? std::vector<std::string>{std::string("--threads=") + count}
                                                     : std::vector<std::string>{"-T", count};
      std::string name = std::string(long_form ? "RefusesLongCount" : "RefusesCount") + std::to_string(cases.size());
      cases.push_back({name, arguments, false, "", false,
                       "solver: bad thread count '" + std::string(count) + "'" + count_range, 2});
    }
  }
  cases.push_back(
      {"RefusedToAFullDevice", {"-"}, true, "", false, "solver: unexpected argument '-' (try --help)\n", 2});
  return cases;
}

class SolverCommandLine : public test_support::CommandLineTest {};

TEST_P(SolverCommandLine, AnswersOrRefusesWithoutReadingTheInput) { Check(SOLVER_PATH, SOLVER_EMULATOR); }

INSTANTIATE_TEST_SUITE_P(EachCase, SolverCommandLine, testing::ValuesIn(SolverCommandLineCases()),
                         [](const testing::TestParamInfo<test_support::CommandLineCase>& info) {
                           return info.param.name;
                         });

// The options that run: the same answers for every good COUNT, in each form.
TEST(SolverCli, TakesEveryFormOfTheOptions) {
  const std::string input = "1 1 5\n3 10 2 3 4\n0 0\n";
  const std::vector<std::vector<std::string>> accepted = {
      {},
      {"-T", "1"},
      {"-T1"},
      {"-T", "0"},
      {"-T", "007"},
      {"--threads=2"},
      {"--threads", "3"},
      {"--thr=7"},
      {"--t", "2"},
      {"-T", "1024"},
      {"-T", "2", "-T", "1"},
      {"--"},
      {"-T2", "--"},
      {"-q"},
      {"--quiet"},
      {"-qT2"},
      {"-T2", "-q"},
      {"--qu"},
  };
  for (const auto& arguments : accepted) {
    test_support::ProgramRun run;
    run.path = SOLVER_PATH;
    run.emulator = SOLVER_EMULATOR;
    run.arguments = arguments;
    run.input = input;
    const Outcome outcome = test_support::RunProgram(run);
    std::string shown;
    for (const std::string& a : arguments) shown += "'" + a + "' ";
    EXPECT_EQ(outcome.out, "5\n9\n") << shown;
    EXPECT_EQ(outcome.err, "") << shown;
    EXPECT_EQ(outcome.status, 0) << shown;
  }
}

TEST(SolverCli, EndsQuietlyAtATerminatorOrBetweenCases) {
  ExpectRows({
      {"", "", "", 0},
      {" \n\t\n", "", "", 0},
      {"0 0\n3 10 2 3 4\n", "", "", 0},
      {"0 0 hello", "", "", 0},  // nothing after the terminator is read
      {"3 10 2 3 4", "9\n", "", 0},
      {"3 10 2 3 4\n1 5 17\n\n", "9\n17\n", "", 0},
      {"-5 5 1", "", "", 0},
      {"5 -7 1", "", "", 0},
      {"0 7\n3\n0 0\n", "3\n", "", 0},  // N + M > 0 with N <= 0 reads one value
      {"-5 6 7\n0 0", "7\n", "", 0},
      {"1 1 -9223372036854775808\n0 0", "-9223372036854775808\n", "", 0},
      {"1 1 9223372036854775808 1 1 18446744073709551615 1 1 +0007", "-9223372036854775808\n-1\n7\n", "", 0},
  });
}

TEST(SolverCli, DecidesTheTerminatorOnTheExactSum) {
  ExpectRows({
      // -2^63 + -1 wraps to 2^63 - 1 but is negative: a terminator.
      {"-9223372036854775808 -1 5\n", "", "", 0},
      {"-9223372036854775808 -9223372036854775808 5\n", "", "", 0},
      // 2^63 - 1 + 1 wraps to -2^63 but is positive: a case of one value.
      {"-9223372036854775807 9223372036854775807 1\n", "", "", 0},
      {"-9223372036854775806 9223372036854775807 4\n0 0", "4\n", "", 0},
      {"0 9223372036854775807 4\n", "4\n", "", 0},
      {"9223372036854775807 9223372036854775807 1 2 3", "",
       "solver: line 1, column 46: input ends inside a case of 9223372036854775807 values after 3\n", 1},
  });
}

TEST(SolverCli, ReportsBrokenInputAfterTheAnswersBeforeIt) {
  ExpectRows({
      {"hello\n", "", "solver: line 1, column 1: expected a number, found 'h'\n", 1},
      {"  x 0 0", "", "solver: line 1, column 3: expected a number, found 'x'\n", 1},
      {"\x01", "", "solver: line 1, column 1: expected a number, found '\\x01'\n", 1},
      {"3 10 2 3 4\n4 97 1 x 3 4\n", "9\n", "solver: line 2, column 8: expected a number, found 'x'\n", 1},
      {"3 10 2 3 4\n4 97 1 2 3\n", "9\n", "solver: line 3, column 1: input ends inside a case of 4 values after 3\n",
       1},
      {"3 10 2 3 4\n4 97 1 2 3", "9\n", "solver: line 2, column 11: input ends inside a case of 4 values after 3\n", 1},
      {"3 10 2 3 4\n4", "9\n", "solver: line 2, column 2: input ends inside a case header after its count\n", 1},
      {"3 10 2 3 4\n4 y", "9\n", "solver: line 2, column 3: expected a number, found 'y'\n", 1},
      {"1 1 5\n0 3", "5\n", "solver: line 2, column 4: input ends inside a case of 1 value after 0\n", 1},
      {"1 1 5\n-4 7", "5\n", "solver: line 2, column 5: input ends inside a case of 1 value after 0\n", 1},
      {"1 1 5\n2 7 3.5 1", "5\n", "solver: line 2, column 6: expected a number, found '.'\n", 1},
      {"1 1 5\n2 7 3 \xff", "5\n", "solver: line 2, column 7: expected a number, found '\\xff'\n", 1},
      {"1 1 5\n2 7 3 '", "5\n", "solver: line 2, column 7: expected a number, found '\\''\n", 1},
      {"1 1 5\n2 7 3 -", "5\n", "solver: line 2, column 8: expected a digit after the sign, found the end of input\n",
       1},
      {"1 1 5\n2 7 3 - 4", "5\n", "solver: line 2, column 8: expected a digit after the sign, found ' '\n", 1},
      {"1 1 5\n2 7 3 +\n4", "5\n", "solver: line 2, column 8: expected a digit after the sign, found '\\x0a'\n", 1},
      {"1 1 5\n+-2 7 3", "5\n", "solver: line 2, column 2: expected a digit after the sign, found '-'\n", 1},
  });
}

TEST(SolverCli, TextFileIsAFailureNotAnEmptySuccess) {
  ExpectRows({{"# Cases\n\nThis file holds no numbers at all.\n", "",
               "solver: line 1, column 1: expected a number, found '#'\n", 1}});
}

TEST(SolverCli, ZeroModulus) {
  ExpectRows({
      {"3 10 2 3 4\n\n  2 0 1 2\n0 0\n", "9\n",
       "solver: line 3, column 3: expected a nonzero modulus for a case of 2 values, found 0\n", 1},
      {"5 -0 1 2 3 4 5", "", "solver: line 1, column 1: expected a nonzero modulus for a case of 5 values, found 0\n",
       1},
      {"1 0 -7\n1 0 9223372036854775807\n0 0\n", "-7\n9223372036854775807\n", "", 0},
  });
}

TEST(SolverCli, AHugeCountFailsAtOnceInLittleMemory) {
  Wiring setup;
  setup.memory_limit_kib = 256 << 10;
  const Outcome outcome = RunSolver("1000000000000000 5\n1 2 3\n", setup);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "solver: line 3, column 1: input ends inside a case of 1000000000000000 values after 3\n");
  EXPECT_EQ(outcome.status, 1);
}

// A case too large for the memory left, under a cap on the address space: the answers
// before it are written, then one line names the case, whether its values did not fit,
// or its fold, or its product. The solver's own needs are about 6 MiB; n values take 8n
// bytes once read, 12n while the table of values last doubles (for n a power of two),
// and 8n more to fold. A case that runs out after its values were read is paired with
// the same case cut one value short, which fails only at the end: the values alone fit.
TEST(SolverCli, OutOfMemoryIsReportedAfterTheAnswersBeforeIt) {
  if (const std::string why = WhyNoAddressSpaceCap(); !why.empty()) GTEST_SKIP() << why;
  const std::string before = "1 5 7\n3 10 2 3 4\n";
  struct MemoryRow {
    rlim_t limit_mib;
    std::string input;
    std::string err;
    // The case fits with little to spare: on threads, whose stacks and malloc arenas
    // take address space too, it may not (those rows run on one thread only).
    bool fits_narrowly = false;
  };
  auto values = [](const char* numerals, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += numerals;
    return s;
  };
  const std::size_t n = std::size_t{1} << 23;  // 64 MiB of values, 96 MiB while read, 128 MiB to fold
  const MemoryRow rows[] = {
      // While reading: 20,000,000 values in 128 MiB.
      {128, before + "20000000 1000000007\n" + values("7 ", 20'000'000),
       "solver: line 3, column 1: out of memory in a case of 20000000 values\n"},
      // While folding: the values fit in 120 MiB, but not their table as well.
      {120, before + std::to_string(n) + " 1000000007\n" + values("1 -1 ", n / 2),
       "solver: line 3, column 1: out of memory in a case of 8388608 values\n"},
      {120, before + std::to_string(n) + " 1000000007\n" + values("1 -1 ", n / 2 - 1) + "1",
       "solver: line 4, column 20971517: input ends inside a case of 8388608 values after 8388607\n", true},
      // While building the product: n / 4 values of one sign fit in 64 MiB, but not
      // the product tree's scratch as well (the run needs over 80 MiB).
      {64, before + std::to_string(n / 4) + " 1000000007\n" + values("1 ", n / 4),
       "solver: line 3, column 1: out of memory in a case of 2097152 values\n"},
      {64, before + std::to_string(n / 4) + " 1000000007\n" + values("1 ", n / 4 - 1),
       "solver: line 4, column 4194303: input ends inside a case of 2097152 values after 2097151\n", true},
  };
  for (const MemoryRow& row : rows) {
    if (row.fits_narrowly && !kRunArguments.empty()) continue;
    Wiring setup;
    setup.memory_limit_kib = row.limit_mib << 10;
    const Outcome outcome = RunSolver(row.input, setup);
    EXPECT_EQ(outcome.out, "7\n9\n") << row.err;
    EXPECT_EQ(outcome.err, row.err);
    EXPECT_EQ(outcome.status, 1) << row.err;
  }
}

// The solver under caps on its address space one page apart, from the least under which
// it loads up to enough for every case: each run answers every case, or writes the
// answers before the case it cannot hold and then one line naming that case, or the
// start-up before any case, with status 1. No run ends by a signal: neither by
// std::bad_alloc left uncaught nor by std::terminate for want of memory to throw it in.
TEST(SolverCli, AnswersOrReportsOutOfMemoryUnderEveryCap) {
  if (const std::string why = WhyNoAddressSpaceCap(); !why.empty()) GTEST_SKIP() << why;
  // One case to a line: single values, small folds, cases of a few thousand values by
  // either path, and one of many values modulo 1 (all its sums are 0, found without
  // work), whose memory runs out at several points.
  std::mt19937_64 rng(17);
  auto uniform = [&rng](std::size_t n, std::int64_t low, std::int64_t high) {
    std::vector<std::int64_t> values(n);
    for (std::int64_t& x : values) x = std::uniform_int_distribution<std::int64_t>(low, high)(rng);
    return values;
  };
  struct SweepCase {
    std::vector<std::int64_t> values;
    std::int64_t m;
  };
  const SweepCase sweep_cases[] = {
      {{7}, 5},
      {{2, 3, 4}, 10},
      {uniform(2000, -1'000'000'000, 1'000'000'000), test_data::kP},  // the fold
      {uniform(4096, 0, 1'000'000'000), 998'244'353},                 // the product path
      {uniform(50'000, test_data::kMin, test_data::kMax), 1},         // held, but no work
      {{3, 4}, 7},
  };
  std::string input;
  std::vector<std::string> answers;
  for (const SweepCase& c : sweep_cases) {
    input += std::to_string(c.values.size()) + " " + std::to_string(c.m);
    for (const std::int64_t x : c.values) input += ' ' + std::to_string(x);
    input += '\n';
    answers.push_back(std::to_string(test_answers::AnswerOf(c.values, c.m)) + "\n");
  }
  input += "0 0\n";
  auto run = [&input](rlim_t cap_kib) {
    Wiring setup;
    setup.memory_limit_kib = cap_kib;
    return RunSolver(input, setup);
  };
  // A run that cannot load ends with status 127 (the loader's or the failed exec's) or,
  // the solver linked statically, by SIGSEGV in the C library's start-up before main
  // (glibc's _dl_non_dynamic_init cannot report its want of memory).
  const auto cannot_load = [](const Outcome& outcome) {
    return outcome.status == 127 || (SOLVER_STATIC && outcome.signal == SIGSEGV);
  };
  // The least cap under which the solver loads, to 4 KiB, lies between 1 MiB and 64 MiB.
  rlim_t too_little = 1024, loads = 64 << 10;
  ASSERT_TRUE(cannot_load(run(too_little)));
  ASSERT_FALSE(cannot_load(run(loads)));
  while (loads - too_little > 4) {
    const rlim_t cap = (too_little + loads) / 8 * 4;
    (cannot_load(run(cap)) ? too_little : loads) = cap;
  }
  bool start_up_reported = false, case_reported = false;
  for (rlim_t cap = loads;; cap += 4) {
    ASSERT_LT(cap, loads + (64 << 10)) << "64 MiB above the least cap, the cases are still not all answered";
    const Outcome outcome = run(cap);
    const std::string at = "under a cap of " + std::to_string(cap) + " KiB";
    ASSERT_EQ(outcome.signal, 0) << at << "; standard error: " << outcome.err;
    std::size_t answered = 0;
    std::string expected_out;
    while (answered < answers.size() && outcome.out.size() > expected_out.size()) expected_out += answers[answered++];
    ASSERT_EQ(outcome.out, expected_out) << at;
    if (outcome.status == 0) {
      EXPECT_EQ(answered, answers.size()) << at;
      EXPECT_EQ(outcome.err, "") << at;
      break;
    }
    ASSERT_EQ(outcome.status, 1) << at << "; standard error: " << outcome.err;
    ASSERT_LT(answered, answers.size()) << at;
    const std::size_t n = sweep_cases[answered].values.size();
    const std::string case_report = "solver: line " + std::to_string(answered + 1) +
                                    ", column 1: out of memory in a case of " + std::to_string(n) +
                                    (n == 1 ? " value\n" : " values\n");
    if (answered == 0 && outcome.err == "solver: out of memory at start-up\n") {
      start_up_reported = true;
    } else {
      ASSERT_EQ(outcome.err, case_report) << at;
      case_reported = true;
    }
  }
  EXPECT_TRUE(start_up_reported);
  EXPECT_TRUE(case_reported);
}

TEST(SolverCli, NoBoundOnTheCount) {
  // A case of 1,200,000 values, more than a fixed table of 1,000,001 entries holds, is
  // read to its last value; the input stops one value short so that the quadratic fold
  // of so many values is not run.
  std::string input = "1200000 1\n";
  for (int i = 0; i < 1'199'999; ++i) input += "7 ";
  const Outcome outcome = RunSolver(input);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "solver: line 2, column 2399999: input ends inside a case of 1200000 values after 1199999\n");
  EXPECT_EQ(outcome.status, 1);
}

TEST(SolverCli, ReadsAcrossBlocksAndCountsLines) {
  // About 4 MiB of cases, then a fault: every answer comes out, and the fault is placed
  // on the right line after many input blocks; a numeral of 3 million digits
  // straddles blocks too.
  std::string input, expected;
  for (std::int64_t i = 0; i < 400'000; ++i) {
    const std::string value = std::to_string(i * 7919 - 1'000'000);
    input += "1 1 " + value + "\n";
    expected += value + "\n";
  }
  input += "1 1 -";
  input.append(3'000'000, '0');
  input += "42\n";
  expected += "-42\n";
  input += "2 3 4 z\n";
  const Outcome outcome = RunSolver(input);
  // Compared as a whole: a failure message of a diff of megabytes would be of no use.
  EXPECT_TRUE(outcome.out == expected) << "got " << outcome.out.size() << " bytes, expected " << expected.size();
  EXPECT_EQ(outcome.err, "solver: line 400002, column 7: expected a number, found 'z'\n");
  EXPECT_EQ(outcome.status, 1);
}

// Random cases with random spacing and numeral forms: the program's answers are the
// library's answers for the values as written.
TEST(SolverCli, MatchesThePlainFoldOnRandomCases) {
  std::mt19937_64 rng(99);
  const char* const spaces[] = {" ", "\n", "\t", "  ", "\r\n", "\v", "\f"};
  std::string input, expected;
  for (int c = 0; c < 2000; ++c) {
    const std::int64_t n = static_cast<std::int64_t>(rng() % 12) - 1;
    std::int64_t m = 0;
    while (m == 0)
      m = rng() % 3 == 0 ? static_cast<std::int64_t>(rng()) : static_cast<std::int64_t>(rng() % 2001) - 1000;
    if (static_cast<__int128>(n) + m <= 0) m = 1000;
    std::vector<std::int64_t> values;
    for (std::int64_t i = 0; i < (n < 1 ? 1 : n); ++i) {
      values.push_back(rng() % 2 == 0 ? static_cast<std::int64_t>(rng())
                                      : static_cast<std::int64_t>(rng() % 200) - 100);
    }
    auto put = [&](std::int64_t v) {
      input += (v >= 0 && rng() % 4 == 0) ? "+" : "";
      input += std::to_string(v);
      input += spaces[rng() % std::size(spaces)];
    };
    put(n);
    put(m);
    for (std::int64_t v : values) put(v);
    // The plain fold's answer; a single value is printed as read.
    const std::int64_t answer =
        values.size() == 1 ? values[0] : solver::MaxEntry(solver::FoldTableReference(values, m));
    expected += std::to_string(answer) + "\n";
  }
  ExpectRows({{input + "0 0\n", expected, "", 0}});
}

// Cases of a few hundred values in the solver itself: of one sign inside the product
// path's guard (values >= 0 and <= 0, a negative modulus, the smallest size the path
// takes and one value short of it), and of one sign but wrapping, which must take the
// quadratic fold since the product's table differs there. Answers from the plain fold;
// all in one run as well.
TEST(SolverCli, ProductCases) {
  // Each case but one has at least the size from which the solver takes the shortcut
  // for its modulus, so that the guard alone decides.
  struct PathCase {
    std::ptrdiff_t beyond_min;  // values past ProductMinSize(m), < 0 when short of it
    std::int64_t low, high;     // values uniform in [low, high]
    std::int64_t m;
    std::vector<std::int64_t> first;  // replacing the first values
    bool shortcut;
  };
  const PathCase path_cases[] = {
      {44, 0, 1'000'000'000, test_data::kP, {}, true},
      {0, -(std::int64_t{1} << 31), 0, 998'244'353, {}, true},
      {-1, 0, 1'000'000'000, test_data::kP, {}, true},  // the quadratic fold, just below the size
      {44, 0, 1'000'000'000, -97, {}, true},            // N + M > 0: not a terminator
      {3, 0, std::int64_t{1} << 22, (std::int64_t{1} << 40) - 87, {}, true},
      {0, 0, 1, (std::int64_t{1} << 62) - 57, {}, true},
      {44, 0, 1'000'000'000, test_data::kP, {7, 9, 5'000'000'000'000'000'000}, false},  // a later product wraps
      {44, -1'000'000'000, 0, test_data::kP, {-5'000'000'000'000'000'000, -3}, false},  // the first one wraps
  };
  std::mt19937_64 rng(256);
  std::vector<Row> rows;
  std::string all_in = "1 5 17\n", all_out = "17\n";
  for (const PathCase& c : path_cases) {
    const auto n = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(solver::ProductMinSize(c.m)) + c.beyond_min);
    std::vector<std::int64_t> values(n);
    for (std::int64_t& x : values) x = std::uniform_int_distribution<std::int64_t>(c.low, c.high)(rng);
    std::copy(c.first.begin(), c.first.end(), values.begin());
    ASSERT_EQ(solver::ProductApplies(values, c.m), c.shortcut) << "m = " << c.m << ", x1 = " << values[0];
    const std::int64_t answer = solver::MaxEntry(solver::FoldTableReference(values, c.m));
    if (!c.shortcut) {
      // The product's table is that of the values reduced modulo |m|, whose fold does
      // not wrap; here its answer is another.
      std::vector<std::int64_t> reduced = values;
      for (std::int64_t& x : reduced) x = solver::TruncRem(x, c.m);
      ASSERT_TRUE(solver::ProductApplies(reduced, c.m));
      ASSERT_NE(solver::MaxEntry(solver::FoldTableReference(reduced, c.m)), answer);
    }
    std::string input = std::to_string(n) + " " + std::to_string(c.m) + "\n";
    for (const std::int64_t x : values) input += std::to_string(x) + " ";
    input += "\n";
    rows.push_back({input + "0 0\n", std::to_string(answer) + "\n", "", 0});
    all_in += input + "2 10 -3 1\n";
    all_out += std::to_string(answer) + "\n-2\n";
  }
  ExpectRows(rows);
  ExpectRows({{all_in + "0 0\n", all_out, "", 0}});
}

TEST(SolverCli, ReadErrorIsReported) {
  const int dir = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  Wiring setup;
  setup.in = dir;
  const Outcome outcome = RunSolver("", setup);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "solver: read error: Is a directory\n");
  EXPECT_EQ(outcome.status, 1);
}

TEST(SolverCli, FullDiskIsAWriteError) {
  for (const char* input : {"1 1 5\n0 0\n", "1 1 5\n1 1 x"}) {
    Wiring setup;
    setup.out = open("/dev/full", O_WRONLY);
    ASSERT_GE(setup.out, 0);
    const Outcome outcome = RunSolver(input, setup);
    EXPECT_EQ(outcome.err, "solver: write error: No space left on device\n") << input;
    EXPECT_EQ(outcome.status, 1) << input;
  }
  // With nothing to write, nothing fails.
  Wiring setup;
  setup.out = open("/dev/full", O_WRONLY);
  EXPECT_EQ(RunSolver("0 0\n", setup).status, 0);
}

TEST(SolverCli, ClosedPipe) {
  for (bool ignore : {true, false}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    Wiring setup;
    setup.out = fds[1];
    setup.ignore_sigpipe = ignore;
    const Outcome outcome = RunSolver("1 1 5\n0 0\n", setup);
    if (ignore) {
      EXPECT_EQ(outcome.err, "solver: write error: Broken pipe\n");
      EXPECT_EQ(outcome.status, 1);
    } else {
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(outcome.signal, SIGPIPE);
    }
  }
}

// Reads from fd until text has arrived or ten seconds pass; returns what was read.
std::string AwaitText(int fd, const std::string& text) {
  std::string got;
  while (got.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10'000) != 1) break;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Reads from fd until its end.
std::string ReadToEnd(int fd) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

// Writes all of text to fd.
void WriteText(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    ASSERT_GT(n, 0);
    done += static_cast<std::size_t>(n);
  }
}

// Starts the solver with in and out as its standard input and output, closes them
// here, and returns its process id. The test's own ends of any pipes must be
// close-on-exec, or the solver would hold them open.
pid_t StartSolver(int in, int out) {
  const std::vector<std::string> words = test_support::CommandLine(SOLVER_EMULATOR, SOLVER_PATH, kRunArguments);
  std::vector<char*> argv = test_support::Argv(words);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in);
  close(out);
  return pid;
}

// Killed during a long case, as by a time limit, the solver has written the answers
// before it: with the long case in the first block it reads, they go out because of
// the work ahead; with the case spread over many blocks, before the next read.
TEST(SolverCli, AnswersBeforeALongCaseAreOutWhileItRuns) {
  const std::string before = "3 10\n2 3 4\n2 7\n3 4\n";
  // 5 * 10^8 steps of the fold with its portable kernel, most of a second, in 64 KiB.
  std::string in_one_block = "32000 97\n-1";
  for (int i = 1; i < 32'000; ++i) in_one_block += " 1";
  in_one_block += '\n';
  ASSERT_LT(before.size() + in_one_block.size(), solver::kInputBlockSize);
  // Seconds of fold: 200,000 full-range values, 4 MB.
  std::mt19937_64 rng(3);
  std::string in_many_blocks = "200000 1000000007\n";
  for (int i = 0; i < 200'000; ++i) in_many_blocks += std::to_string(static_cast<std::int64_t>(rng())) + ' ';
  for (const std::string& long_case : {in_one_block, in_many_blocks}) {
    const std::string which = long_case == in_one_block ? "in one block" : "in many blocks";
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = StartSolver(test_support::TempFile(before + long_case + "0 0\n"), out[1]);
    std::string got = AwaitText(out[0], "9\n5\n");
    kill(pid, SIGTERM);
    got += ReadToEnd(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(got, "9\n5\n") << which;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << which << ": the long case ended first";
  }
}

// Driven through pipes by a program that writes a case and reads its answer before it
// writes the next, the solver answers each case while its input stays open, also a
// case that it reads in several parts.
TEST(SolverCli, AnswersCaseByCaseThroughPipes) {
  std::vector<std::pair<std::string, std::string>> exchanges;  // a case, its answer
  for (const test_data::WorkedExample& example : test_data::kWorkedExamples) {
    std::string input = std::to_string(example.values.size()) + " " + std::to_string(example.m) + "\n";
    for (const std::int64_t v : example.values) input += std::to_string(v) + " ";
    exchanges.push_back({input + "\n", std::to_string(example.answer) + "\n"});
  }
  std::mt19937_64 rng(5);
  std::vector<std::int64_t> values(20'000);
  for (std::int64_t& x : values) x = static_cast<std::int64_t>(rng() % 1'000'000'000);
  std::string large = std::to_string(values.size()) + " 998244353\n";
  for (const std::int64_t x : values) large += std::to_string(x) + " ";
  exchanges.push_back({large + "\n", std::to_string(test_answers::AnswerOf(values, 998'244'353)) + "\n"});
  exchanges.push_back(exchanges.front());

  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = StartSolver(in[0], out[1]);
  for (const auto& [input, answer] : exchanges) {
    WriteText(in[1], input);
    EXPECT_EQ(AwaitText(out[0], answer), answer) << input.substr(0, 40);
  }
  close(in[1]);
  EXPECT_EQ(ReadToEnd(out[0]), "");
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SolverCli, ATerminalGetsEachAnswerAtOnce) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(fcntl(master, F_SETFD, FD_CLOEXEC), 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  int input[2];
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  const pid_t pid = StartSolver(input[0], terminal);
  // The input stays open: the answer must come before the end of the input.
  ASSERT_EQ(write(input[1], "1 1 -5\n", 7), 7);
  EXPECT_NE(AwaitText(master, "-5").find("-5"), std::string::npos);
  ASSERT_EQ(write(input[1], "2 10 -3 1\n", 10), 10);
  EXPECT_NE(AwaitText(master, "-2").find("-2"), std::string::npos);
  close(input[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The input's offset after a run: standard input is a file that a second reader holds
// open as well, as in `(solver; cat) < file`, where cat reads on from wherever the
// solver left the shared offset. stdout_wiring: the solver's standard output (-1 for a
// file read back into the outcome), ignore_sigpipe as in Wiring.
struct RunThenRest {
  Outcome outcome;
  std::string rest;  // what the next reader of the same open file gets
};
RunThenRest RunSolverThenRead(const std::string& input, int out = -1, bool ignore_sigpipe = false) {
  const int in = test_support::TempFile(input);
  const int next_reader = fcntl(in, F_DUPFD_CLOEXEC, 0);  // the same open file, so the same offset
  Wiring setup;
  setup.in = in;
  setup.out = out;
  setup.ignore_sigpipe = ignore_sigpipe;
  RunThenRest run{RunSolver("", setup), ""};
  run.rest = ReadToEnd(next_reader);
  close(next_reader);
  return run;
}

// Inputs that end at a terminating header, with what follows its last digit, and the
// answers before it.
struct TerminatorRow {
  std::string name;
  std::string input;
  std::string rest;
  std::string out;
};

std::vector<TerminatorRow> TerminatorRows() {
  const std::size_t block = solver::kInputBlockSize;
  std::mt19937_64 rng(28);
  std::string after_more_than_a_block(200'000, ' ');
  for (char& c : after_more_than_a_block) c = static_cast<char>(' ' + rng() % 95);
  std::vector<TerminatorRow> rows = {
      {"at the start", "0 0 3 10 2 3 4\n", " 3 10 2 3 4\n", ""},
      {"mid-block", "3 10\n2 3 4\n0 0\nREST\n", "\nREST\n", "9\n"},
      {"followed by nothing", "3 10\n2 3 4\n0 0", "", "9\n"},
      {"followed by one byte", "3 10\n2 3 4\n0 0\n", "\n", "9\n"},
      {"followed by more than a block", "3 10\n2 3 4\n0 0" + after_more_than_a_block, after_more_than_a_block, "9\n"},
      {"CRLF", "3 10\r\n2 3 4\r\n0 0\r\nREST\r\n", "\r\nREST\r\n", "9\n"},
      {"signs", "1 1 -5\n+5 -5\tREST", "\tREST", "-5\n"},
      // 150,000 digits over three blocks: all are read, and nothing after them.
      {"many digits", "1 1 7\n0 -" + std::string(150'000, '0') + "1\nREST", "\nREST", "7\n"},
  };
  // The header "0 0" ending a few bytes before, on and after the first block's last
  // byte, after as many one-value cases as fit and white space to fill.
  for (const int shift : {-3, -2, -1, 0, 1, 2, 3}) {
    const std::size_t end = block + static_cast<std::size_t>(shift);  // just past the header's last digit
    std::string input, out;
    while (input.size() + 6 + 3 <= end) {
      input += "1 1 7\n";
      out += "7\n";
    }
    input.append(end - 3 - input.size(), ' ');
    input += "0 0\nREST";
    rows.push_back({"block edge " + std::to_string(shift), input, "\nREST", out});
  }
  return rows;
}

// On a seekable input the offset ends just past the terminating header's last digit,
// wherever the header lies in the blocks the solver reads.
TEST(SolverCli, LeavesTheRestOfAFileAfterTheTerminator) {
  for (const TerminatorRow& row : TerminatorRows()) {
    const RunThenRest run = RunSolverThenRead(row.input);
    EXPECT_EQ(run.outcome.out, row.out) << row.name;
    EXPECT_EQ(run.outcome.err, "") << row.name;
    EXPECT_EQ(run.outcome.status, 0) << row.name;
    EXPECT_TRUE(run.rest == row.rest) << row.name << ": the next reader got " << run.rest.size() << " bytes, not "
                                      << row.rest.size() << " (\"" << run.rest.substr(0, 20) << "\")";
  }
}

// However the run ends after a terminator (a write error, SIGPIPE), the offset has been
// set first.
TEST(SolverCli, LeavesTheRestAfterTheTerminatorWhenTheAnswersFail) {
  const std::string input = "1 1 5\n0 0\nREST" + std::string(100'000, 'r');
  const std::string rest = input.substr(input.find("0 0") + 3);
  const RunThenRest full = RunSolverThenRead(input, open("/dev/full", O_WRONLY | O_CLOEXEC));
  EXPECT_EQ(full.outcome.err, "solver: write error: No space left on device\n");
  EXPECT_EQ(full.outcome.status, 1);
  EXPECT_TRUE(full.rest == rest) << full.rest.size() << " bytes";
  for (const bool ignore : {true, false}) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    const RunThenRest closed = RunSolverThenRead(input, ends[1], ignore);
    EXPECT_EQ(closed.outcome.signal, ignore ? 0 : SIGPIPE);
    EXPECT_TRUE(closed.rest == rest) << closed.rest.size() << " bytes, SIGPIPE " << (ignore ? "ignored" : "default");
  }
}

// Ended otherwise, the offset is where the last read left it, as the manual page says:
// at the end of the input, or at the end of the block that holds the fault.
TEST(SolverCli, AfterAFaultTheOffsetIsAtTheEndOfItsBlock) {
  const std::size_t block = solver::kInputBlockSize;
  const std::string spaces(200'000, ' ');
  const std::string broken = "1 1 5\n2 7 x" + spaces;
  const RunThenRest fault = RunSolverThenRead(broken);
  EXPECT_EQ(fault.outcome.status, 1);
  EXPECT_EQ(fault.rest.size(), broken.size() - block);
  const RunThenRest end = RunSolverThenRead("1 1 5\n" + spaces);
  EXPECT_EQ(end.outcome.status, 0);
  EXPECT_EQ(end.rest, "");
}

// Through a pipe nothing can be given back: the answers and the status are those of a
// file, and what is left in the pipe is some tail of what follows the terminator.
TEST(SolverCli, ReadsAPipeToTheTerminatorAndGivesNothingBack) {
  for (const TerminatorRow& row : TerminatorRows()) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const int kept_read_end = fcntl(ends[0], F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(kept_read_end, 0);
    std::thread writer([&] {
      WriteText(ends[1], row.input);
      close(ends[1]);
    });
    Wiring setup;
    setup.in = ends[0];  // closed by RunSolver
    const Outcome outcome = RunSolver("", setup);
    const std::string left = ReadToEnd(kept_read_end);  // lets the writer finish
    writer.join();
    close(kept_read_end);
    EXPECT_EQ(outcome.out, row.out) << row.name;
    EXPECT_EQ(outcome.status, 0) << row.name;
    EXPECT_TRUE(left.size() <= row.rest.size() && row.rest.ends_with(left))
        << row.name << ": " << left.size() << " bytes left";
  }
}

// Started with one standard descriptor closed, the solver behaves as with it closed:
// reads or writes on it fail with EBADF, reported as usual where standard error is
// there to take the report; the other two work.
TEST(SolverCli, AClosedStandardDescriptorStaysClosed) {
  struct ClosedRow {
    int closed;
    std::vector<std::string> arguments;
    std::string input;
    std::string out;
    std::string err;
    int status;
  };
  const ClosedRow rows[] = {
      {0, {}, "1 1 5\n0 0\n", "", "solver: read error: Bad file descriptor\n", 1},
      {0, {"--version"}, "", std::string("solver ") + PROJECT_VERSION + "\n", "", 0},
      {1, {}, "1 1 5\n0 0\n", "", "solver: write error: Bad file descriptor\n", 1},
      {1, {}, "0 0\n", "", "", 0},  // nothing to write
      {1, {"--help"}, "", "", "solver: write error: Bad file descriptor\n", 1},
      {2, {}, "1 1 5\n0 0\n", "5\n", "", 0},
      {2, {}, "1 1 5\n2 7 x\n", "5\n", "", 1},  // the report has nowhere to go
  };
  for (const ClosedRow& row : rows) {
    test_support::ProgramRun run;
    run.path = SOLVER_PATH;
    run.arguments = row.arguments;
    if (row.arguments.empty()) run.arguments = kRunArguments;
    run.input = row.input;
    run.closed = row.closed;
    const Outcome outcome = test_support::RunProgram(run);
    const std::string at = "descriptor " + std::to_string(row.closed) + " closed, input \"" + row.input + "\"";
    EXPECT_EQ(outcome.out, row.out) << at;
    EXPECT_EQ(outcome.err, row.err) << at;
    EXPECT_EQ(outcome.status, row.status) << at;
  }
}

}  // namespace
