// The case reader on a table of inputs: the cases it yields, with their headers and
// values, and how it stops (the end, or a fault and its message), read in blocks of
// several sizes.
#include "solver/io/case_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solver/memory/large_allocator.hpp"
#include "tests/testing/number_scan.hpp"

namespace {

using solver::CaseReader;
using solver::CaseStatus;

using solver::ReadStatus;
using test_support::Bytes;
using test_support::Token;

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
      case CaseStatus::kEnd: return events + "end";
      case CaseStatus::kFault: return events + "fault: " + cases.Fault();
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
      {"3 10 2 3 4\n4 97 1 2 3\n",
       "1:1 3 10: 2 3 4\nfault: line 3, column 1: input ends inside a case of 4 values after 3"},
      {"0 3", "fault: line 1, column 4: input ends inside a case of 1 value after 0"},
      {"2 7 3 +\n4", "fault: line 1, column 8: expected a digit after the sign, found '\\x0a'"},
      {"+-2 7 3", "fault: line 1, column 2: expected a digit after the sign, found '-'"},
      {"2 7 3.5 1", "fault: line 1, column 6: expected a number, found '.'"},
      // A zero modulus is found at the header, before the values, which may be missing.
      {"3 10 2 3 4\n\n  2 0",
       "1:1 3 10: 2 3 4\nfault: line 3, column 3: expected a nonzero modulus for a case of 2 values, found 0"},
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

// At the end, the bytes the source has handed out that the reader has not consumed
// (NumberReader::UnreadBytes) are exactly those after a terminating header's last
// digit, wherever the blocks end: in the middle of the header, on its last digit, past
// it, inside a numeral of many digits, after a batch of values. At the end of the
// input, none.
TEST(CaseReader, ConsumesNothingPastTheTerminator) {
  std::string batch = "300 1000000007\n";
  for (int i = 0; i < 300; ++i) batch += std::to_string(i * 7919) + " ";
  const std::string many_zeros(40, '0');
  struct RestRow {
    std::string input;
    std::string rest;  // what follows the terminator's last digit
  };
  const RestRow rows[] = {
      {"0 0", ""},
      {"0 0\n", "\n"},
      {"0 0 3 10 2 3 4\n", " 3 10 2 3 4\n"},
      {"3 10\n2 3 4\n0 0\nREST\n", "\nREST\n"},
      {"1 1 5\r\n0 0\r\nREST\r\n", "\r\nREST\r\n"},
      {"5 -5 1", " 1"},
      {"-9223372036854775808 -1 5", " 5"},
      {"1 1 5 0 -" + many_zeros + "1\nx", "\nx"},
      {"1 1 5 -" + many_zeros + " +" + many_zeros + "\tx", "\tx"},
      {batch + "0 0 tail", " tail"},
      {batch, ""},  // the end of the input, no terminator
  };
  for (const RestRow& row : rows) {
    std::vector<std::size_t> block_sizes{4096};
    for (std::size_t size = 1; size <= 20; ++size) block_sizes.push_back(size);
    for (const std::size_t block_size : block_sizes) {
      test_support::MemorySource source(Bytes(row.input));
      solver::NumberReader numbers(source, block_size);
      CaseReader cases(numbers);
      solver::LargeVector<std::int64_t> values;
      CaseStatus status;
      while ((status = cases.Next(values)) == CaseStatus::kCase) {
      }
      ASSERT_EQ(status, CaseStatus::kEnd) << row.input.substr(0, 40);
      EXPECT_EQ(source.Left() + numbers.UnreadBytes(), row.rest.size())
          << "input \"" << row.input.substr(0, 40) << "\", blocks of " << block_size;
    }
  }
}

// What Events gives, made by the plainest reading of the case rules
// (solver/io/case_reader.hpp) from the tokens of the byte-at-a-time reference scan.
std::string ReferenceEvents(const std::string& input) {
  const std::vector<Token> tokens = test_support::ScanAllReference(Bytes(input));
  std::size_t next = 0;
  auto at = [](const Token& t) {
    return "line " + std::to_string(t.location.line) + ", column " + std::to_string(t.location.column) + ": ";
  };
  auto of = [](std::uint64_t n) { return "a case of " + std::to_string(n) + (n == 1 ? " value" : " values"); };
  // The message for a token that is not a number where one must be.
  auto fault = [&](const Token& t, const std::string& ended_inside) {
    if (t.status == ReadStatus::kEnd) return at(t) + "input ends inside " + ended_inside;
    if (t.status == ReadStatus::kNotANumber) return at(t) + "expected a number, found " + solver::DescribeByte(t.found);
    return at(t) + "expected a digit after the sign, found " + solver::DescribeByte(t.found);
  };
  std::string events;
  for (;;) {
    const Token count = tokens[next++];
    if (count.status == ReadStatus::kEnd) return events + "end";
    if (count.status != ReadStatus::kNumber) return events + "fault: " + fault(count, "");
    const Token modulus = tokens[next++];
    if (modulus.status != ReadStatus::kNumber)
      return events + "fault: " + fault(modulus, "a case header after its count");
    if (static_cast<__int128>(count.value) + modulus.value <= 0) return events + "end";
    const std::uint64_t value_count = count.value < 1 ? 1 : static_cast<std::uint64_t>(count.value);
    if (modulus.value == 0 && count.value >= 2)
      return events + "fault: " + at(count) + "expected a nonzero modulus for " + of(value_count) + ", found 0";
    std::string values;
    for (std::uint64_t i = 0; i < value_count; ++i) {
      const Token value = tokens[next++];
      if (value.status != ReadStatus::kNumber)
        return events + "fault: " + fault(value, of(value_count) + " after " + std::to_string(i));
      values.append(" ").append(std::to_string(value.value));
    }
    events += std::to_string(count.location.line) + ":" + std::to_string(count.location.column) + " " +
              std::to_string(count.value) + " " + std::to_string(modulus.value) + ":" + values + "\n";
  }
}

// Random inputs of cases of up to a thousand values (past the sizes at which the values'
// vector grows), false counts, terminators, runs of white space and faults at random
// places, read in blocks of random sizes: the case reader gives what the rules give.
TEST(CaseReader, MatchesTheRulesOnRandomInputs) {
  std::mt19937_64 rng(20261219);
  const char* const spaces[] = {" ", "\n", "  ", "\r\n", "\t", " \n\v\f "};
  for (int round = 0; round < 400; ++round) {
    std::string input;
    const int cases = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < cases; ++c) {
      const std::uint64_t shape = rng() % 10;
      const std::int64_t count = shape == 0  ? -static_cast<std::int64_t>(rng() % 3)
                                 : shape < 4 ? static_cast<std::int64_t>(rng() % 1000)
                                             : static_cast<std::int64_t>(rng() % 20);
      // Now and then a count of more values than follow, or a zero modulus.
      const std::int64_t written = rng() % 8 == 0 ? count / 2 : count < 1 ? 1 : count;
      const std::int64_t modulus = rng() % 20 == 0 ? 0 : 1 + static_cast<std::int64_t>(rng() % 1'000'000'007);
      input += std::to_string(count) + spaces[rng() % std::size(spaces)] + std::to_string(modulus) + "\n";
      for (std::int64_t i = 0; i < written; ++i) {
        const std::int64_t v = static_cast<std::int64_t>(rng() >> (rng() % 64)) * (rng() % 2 == 0 ? 1 : -1);
        input += std::to_string(v) + spaces[rng() % std::size(spaces)];
      }
    }
    if (rng() % 2 == 0) input += "0 0\n";
    if (rng() % 3 == 0 && !input.empty()) input[rng() % input.size()] = "x-+.\x01 "[rng() % 6];
    const std::string expected = ReferenceEvents(input);
    for (const std::size_t block_size : {static_cast<std::size_t>(1 + rng() % 64), std::size_t{4096}}) {
      test_support::MemorySource source(Bytes(input));
      ASSERT_EQ(Events(source, block_size), expected)
          << "round " << round << ", blocks of " << block_size << ", input \"" << input << "\"";
    }
  }
}

// The values' vector grows exactly as pushing the values back one by one grows it,
// whatever it held before: the same capacity after every case and after a fault.
TEST(CaseReader, ValuesGrowAsOneByOne) {
  std::mt19937_64 rng(77);
  std::string input;
  for (const int count : {1, 2, 3, 255, 256, 257, 300, 1000, 5, 4096, 10000, 20000, 7}) {
    input += std::to_string(count) + " 1000000007\n";
    for (int i = 0; i < count; ++i) input += std::to_string(rng() % 1'000'000'000) + (i % 10 == 9 ? "\n" : " ");
  }
  input += "30000 5\n1 2 3 x";
  for (const std::size_t block_size : {std::size_t{7}, std::size_t{64}, std::size_t{1} << 16}) {
    test_support::MemorySource source(Bytes(input));
    solver::NumberReader numbers(source, block_size);
    CaseReader cases(numbers);
    solver::LargeVector<std::int64_t> values, one_by_one;
    for (;;) {
      const CaseStatus status = cases.Next(values);
      one_by_one.clear();
      for (const std::int64_t v : values) one_by_one.push_back(v);
      ASSERT_EQ(values.capacity(), one_by_one.capacity()) << values.size() << " values, blocks of " << block_size;
      if (status != CaseStatus::kCase) {
        EXPECT_EQ(status, CaseStatus::kFault);
        EXPECT_EQ(values, (solver::LargeVector<std::int64_t>{1, 2, 3}));
        break;
      }
    }
  }
}

}  // namespace
