// The solver: reads cases (a count N, a modulus M, then max(N, 1) values) from standard
// input until a header with N + M <= 0 or the end of the input, and prints each case's
// answer on a line of its own. Exit status 0 on success, 1 on an input or output error,
// which is reported as one line on standard error after every earlier answer is written.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "solver/case_answer.hpp"
#include "solver/input.hpp"
#include "solver/number_reader.hpp"
#include "solver/output.hpp"

namespace {

using solver::ReadStatus;

std::string Values(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " value" : " values");
}

// Writes out the answers so far, then the message; returns the status to exit with.
int Fail(solver::AnswerWriter& out, const std::string& message) {
  if (!out.Flush()) {
    std::fprintf(stderr, "solver: write error: %s\n", std::strerror(out.WriteErrno()));
  } else {
    std::fprintf(stderr, "solver: %s\n", message.c_str());
  }
  return 1;
}

std::string At(solver::Location at, const std::string& what) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " + what;
}

// The message for a read that did not give a number; ending_inside says what the end
// of the input interrupts.
std::string ReadFault(const solver::NumberReader& reader, ReadStatus status,
                      const std::string& ending_inside) {
  switch (status) {
    case ReadStatus::kEnd:
      return At(reader.TokenLocation(), "input ends inside " + ending_inside);
    case ReadStatus::kNotANumber:
      return At(reader.TokenLocation(),
                "expected a number, found " + solver::DescribeByte(reader.FoundByte()));
    case ReadStatus::kNoDigitAfterSign:
      return At(reader.TokenLocation(),
                "expected a digit after the sign, found " + solver::DescribeByte(reader.FoundByte()));
    case ReadStatus::kReadError:
    case ReadStatus::kNumber:
      break;
  }
  return std::string("read error: ") + std::strerror(reader.ReadErrno());
}

int Run() {
  solver::StdinSource source;
  solver::NumberReader reader(source, solver::kInputBlockSize);
  solver::AnswerWriter out(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
  std::vector<std::int64_t> values;  // grows with the values read, never sized from N
  for (;;) {
    std::int64_t n = 0, m = 0;
    ReadStatus status = reader.Next(n);
    if (status == ReadStatus::kEnd) break;  // the end of input between cases ends the run
    if (status != ReadStatus::kNumber) return Fail(out, ReadFault(reader, status, "a case header"));
    const solver::Location header = reader.TokenLocation();
    status = reader.Next(m);
    if (status != ReadStatus::kNumber)
      return Fail(out, ReadFault(reader, status, "a case header after its count"));
    // The exact sum: both near +-2^63 it leaves the int64 range.
    if (static_cast<__int128>(n) + m <= 0) break;
    if (m == 0 && n >= 2)
      return Fail(out, At(header, "expected a nonzero modulus for a case of " + Values(n) + ", found 0"));

    const std::uint64_t count = n < 1 ? 1 : static_cast<std::uint64_t>(n);
    values.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
      std::int64_t x = 0;
      status = reader.Next(x);
      if (status != ReadStatus::kNumber)
        return Fail(out, ReadFault(reader, status,
                                   "a case of " + Values(count) + " after " + std::to_string(i)));
      values.push_back(x);
    }
    if (!out.Put(solver::CaseAnswer(values, m))) break;
  }
  if (!out.Flush()) {
    std::fprintf(stderr, "solver: write error: %s\n", std::strerror(out.WriteErrno()));
    return 1;
  }
  return 0;
}

}  // namespace

int main() { return Run(); }
