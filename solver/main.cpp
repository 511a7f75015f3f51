// The solver: reads cases (a count N, a modulus M, then max(N, 1) values) from standard
// input until a header with N + M <= 0 or the end of the input, and prints each case's
// answer on a line of its own. Exit status 0 on success, 1 on an input or output error
// or a case too large for the memory left, which is reported as one line on standard
// error after every earlier answer is written.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "command_line/command_line.hpp"
#include "solver/case_answer.hpp"
#include "solver/io/case_reader.hpp"
#include "solver/io/input.hpp"
#include "solver/io/number_reader.hpp"
#include "solver/io/output.hpp"

namespace {

// Writes out the answers so far, then reports a write error or, failing that, the
// fault, if one is given. Returns the status to exit with.
int Finish(solver::AnswerWriter& out, const char* fault = nullptr) {
  if (!out.Flush()) {
    std::fprintf(stderr, "solver: write error: %s\n", std::strerror(out.WriteErrno()));
    return 1;
  }
  if (fault == nullptr) return 0;
  std::fprintf(stderr, "solver: %s\n", fault);
  return 1;
}

int Run() {
  solver::StdinSource source;
  solver::NumberReader numbers(source, solver::kInputBlockSize);
  solver::CaseReader cases(numbers);
  solver::AnswerWriter out(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
  std::vector<std::int64_t> values;
  try {
    for (;;) {
      switch (cases.Next(values)) {
        case solver::CaseStatus::kCase:
          if (!out.Put(solver::CaseAnswer(values, cases.Header().modulus))) return Finish(out);
          break;
        case solver::CaseStatus::kEnd:
          return Finish(out);
        case solver::CaseStatus::kFault:
          return Finish(out, cases.Fault().c_str());
      }
    }
  } catch (const std::bad_alloc&) {
    // Reading or folding the case ran out of memory; whatever the fold held is freed by
    // now, and the values go too, so that the report has the memory it needs.
    std::vector<std::int64_t>().swap(values);
    return Finish(out, cases.OutOfMemory().c_str());
  }
}

}  // namespace

// The usage that --help prints.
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

// No arguments but --help or --version alone (command_line/command_line.hpp).
int main(int argc, char** argv) {
  const command_line::Request request = command_line::Parse(argc, argv);
  if (request != command_line::Request::kRun) return command_line::Answer(request, "solver", kUsage);
  return Run();
}
