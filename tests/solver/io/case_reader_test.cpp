// The case reader on a table of inputs: the cases it yields, with their headers and
// values, and how it stops (the end, or a fault and its message), read in blocks of
// several sizes.
#include "solver/io/case_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "solver/memory/large_allocator.hpp"
#include "tests/testing/number_scan.hpp"

namespace {

using solver::CaseReader;
using solver::CaseStatus;

using test_support::Bytes;

// Every case the reader yields, as "L:C N M: values", one per line, then "end" or
// "fault: <message>".
std::string Events(solver::BlockSource& source, std::size_t block_size) {
  solver::NumberReader numbers(source, block_size);
  CaseReader cases(numbers);
  solver::LargeVector<std::int64_t> values;
  std::string events;
  for (;;) {
    switch (cases.Next(values)) {
      case CaseStatus::kCase: {
        const solver::CaseHeader& h = cases.Header();
        events += std::to_string(h.location.line) + ":" + std::to_string(h.location.column) + " " +
                  std::to_string(h.count) + " " + std::to_string(h.modulus) + ":";
        for (const std::int64_t v : values) events.append(" ").append(std::to_string(v));
        events += "\n";
        break;
      }
      case CaseStatus::kEnd:
        return events + "end";
      case CaseStatus::kFault:
        return events + "fault: " + cases.Fault();
    }
  }
}

struct Row {
  std::string input;
  std::string events;
};

void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    for (const std::size_t block_size : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      test_support::MemorySource source(Bytes(row.input));
      EXPECT_EQ(Events(source, block_size), row.events) << "input \"" << row.input << "\", blocks of " << block_size;
    }
  }
}

TEST(CaseReader, CasesAndTheirEnd) {
  ExpectRows({
      {"", "end"},
      {" \n\t\n", "end"},
      {"3 10\n2 3 4\n0 0\n", "1:1 3 10: 2 3 4\nend"},
      {"3 10 2 3 4", "1:1 3 10: 2 3 4\nend"},  // the end of input between cases
      {"0 0 hello", "end"},                    // nothing after the terminator is read
      {"3 10 2 3 4\n  1 5 17\n4 -3 +8 -0009 0 +0 ", "1:1 3 10: 2 3 4\n2:3 1 5: 17\n3:1 4 -3: 8 -9 0 0\nend"},
      // N <= 0 still has one value.
      {"0 7\n3\n-5 6 7", "1:1 0 7: 3\n3:1 -5 6: 7\nend"},
      // M = 0 is no fault for a single value.
      {"1 0 -7 0 1 5", "1:1 1 0: -7\n1:8 0 1: 5\nend"},
      {"1 0 -7 -3 0 5", "1:1 1 0: -7\nend"},
      // Values are taken modulo 2^64.
      {"1 1 9223372036854775808 1 1 18446744073709551615", "1:1 1 1: -9223372036854775808\n1:25 1 1: -1\nend"},
  });
}

TEST(CaseReader, TerminatorOnTheExactSum) {
  ExpectRows({
      {"5 -7 1", "end"},
      {"-5 5 1", "end"},
      // -2^63 + -1 wraps to 2^63 - 1 but is negative.
      {"-9223372036854775808 -1 5", "end"},
      {"-9223372036854775808 -9223372036854775808 5", "end"},
      {"-9223372036854775807 9223372036854775807 1", "end"},
      {"-9223372036854775806 9223372036854775807 4", "1:1 -9223372036854775806 9223372036854775807: 4\nend"},
      // 2^63 - 1 + 1 wraps to -2^63 but is positive: a case, here cut short.
      {"9223372036854775807 1 5",
       "fault: line 1, column 24: input ends inside a case of 9223372036854775807 values after 1"},
  });
}

TEST(CaseReader, EachFaultAndItsMessage) {
  ExpectRows({
      {"  x 0 0", "fault: line 1, column 3: expected a number, found 'x'"},
      {"\x01", "fault: line 1, column 1: expected a number, found '\\x01'"},
      {"4", "fault: line 1, column 2: input ends inside a case header after its count"},
      {"4 y", "fault: line 1, column 3: expected a number, found 'y'"},
      {"4 -", "fault: line 1, column 4: expected a digit after the sign, found the end of input"},
      {"3 10 2 3 4\n4 97 1 x", "1:1 3 10: 2 3 4\nfault: line 2, column 8: expected a number, found 'x'"},
      {"3 10 2 3 4\n4 97 1 2 3\n", "1:1 3 10: 2 3 4\nfault: line 3, column 1: input ends inside a case of 4 values after 3"},
      {"0 3", "fault: line 1, column 4: input ends inside a case of 1 value after 0"},
      {"2 7 3 +\n4", "fault: line 1, column 8: expected a digit after the sign, found '\\x0a'"},
      {"+-2 7 3", "fault: line 1, column 2: expected a digit after the sign, found '-'"},
      {"2 7 3.5 1", "fault: line 1, column 6: expected a number, found '.'"},
      // A zero modulus is found at the header, before the values, which may be missing.
      {"3 10 2 3 4\n\n  2 0", "1:1 3 10: 2 3 4\nfault: line 3, column 3: expected a nonzero modulus for a case of 2 values, found 0"},
      {"5 -0 x", "fault: line 1, column 1: expected a nonzero modulus for a case of 5 values, found 0"},
  });
}

TEST(CaseReader, ReadErrorAnywhere) {
  for (const std::string input : {"", "3 10 2 ", "3 10 2 3 4 "}) {
    test_support::FailingSource source(Bytes(input));
    const std::string before = input.size() > 10 ? "1:1 3 10: 2 3 4\n" : "";
    EXPECT_EQ(Events(source, 4), before + "fault: read error: Input/output error") << input;
  }
}

// The values grow with what is read, so a false count of 10^15 costs nothing, and a
// case's values are its own, whatever came before.
TEST(CaseReader, ValuesAreThoseReadAndOnlyThose) {
  const std::string input = "5 7 1 2 3 4 5  1 7 9  1000000000000000 5 1 2 3";
  test_support::MemorySource source(Bytes(input));
  solver::NumberReader numbers(source, 4096);
  CaseReader cases(numbers);
  solver::LargeVector<std::int64_t> values;
  ASSERT_EQ(cases.Next(values), CaseStatus::kCase);
  ASSERT_EQ(cases.Next(values), CaseStatus::kCase);
  EXPECT_EQ(values, (solver::LargeVector<std::int64_t>{9}));
  solver::LargeVector<std::int64_t> more;
  ASSERT_EQ(cases.Next(more), CaseStatus::kFault);
  EXPECT_EQ(more, (solver::LargeVector<std::int64_t>{1, 2, 3}));
  EXPECT_LT(more.capacity(), 100u);
  EXPECT_EQ(cases.Header().count, 1'000'000'000'000'000);
  EXPECT_EQ(cases.Header().location, (solver::Location{1, 23}));
  EXPECT_EQ(cases.Fault(), "line 1, column 47: input ends inside a case of 1000000000000000 values after 3");
}

}  // namespace
