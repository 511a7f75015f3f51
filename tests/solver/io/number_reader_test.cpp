// The block reader of numbers against its byte-at-a-time reference, the answer writer,
// and the loops around read(2) and write(2) on scripted interruptions, partial writes
// and failures.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "solver/io/input.hpp"
#include "solver/io/number_reader.hpp"
#include "solver/io/output.hpp"
#include "tests/testing/number_scan.hpp"
#include "tests/testing/program_run.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using solver::Location;
using solver::ReadStatus;
using test_support::Bytes;
using test_support::ReadAll;
using test_support::TempFile;
using test_support::Token;

using test_data::kMax;
using test_data::kMin;

Token Number(std::int64_t value, std::uint64_t line, std::uint64_t column) {
  return {ReadStatus::kNumber, value, {line, column}, -1};
}
Token End(std::uint64_t line, std::uint64_t column) { return {ReadStatus::kEnd, 0, {line, column}, -1}; }
Token NotANumber(int found, std::uint64_t line, std::uint64_t column) {
  return {ReadStatus::kNotANumber, 0, {line, column}, found};
}
Token NoDigit(int found, std::uint64_t line, std::uint64_t column) {
  return {ReadStatus::kNoDigitAfterSign, 0, {line, column}, found};
}

std::string Show(const std::vector<Token>& tokens) {
  std::ostringstream s;
  for (const Token& t : tokens) {
    s << "{status " << static_cast<int>(t.status) << " value " << t.value << " at " << t.location.line << ":"
      << t.location.column << " found " << t.found << "} ";
  }
  return s.str();
}

// Block sizes that cut tokens everywhere, and the one the solver uses.
constexpr std::size_t kBlockSizes[] = {1, 2, 3, 5, 8, 64, solver::kInputBlockSize};

// The reader, at every block size, read number by number and in batches (one number at
// a time, a few of mixed sizes, all at once), gives exactly what the reference gives.
void ExpectReaderMatchesReference(const std::string& input) {
  const std::vector<Token> reference = test_support::ScanAllReference(Bytes(input));
  const std::vector<std::vector<std::size_t>> batch_sizes = {{1}, {3, 1, 4, 1, 5}, {input.size() + 1}};
  for (std::size_t block_size : kBlockSizes) {
    const std::vector<Token> fast = test_support::ScanAll(Bytes(input), block_size);
    ASSERT_EQ(fast, reference) << "block size " << block_size << "\nfast:      " << Show(fast)
                               << "\nreference: " << Show(reference);
    for (const std::vector<std::size_t>& batches : batch_sizes) {
      const std::vector<Token> batched = test_support::ScanAllInBatches(Bytes(input), block_size, batches);
      const std::vector<Token> expected = test_support::KeepBatchEndLocations(reference, batches);
      ASSERT_EQ(batched, expected) << "block size " << block_size << ", batches of " << batches[0]
                                   << "...\nbatched:   " << Show(batched) << "\nreference: " << Show(expected);
    }
  }
}

TEST(NumberReader, RulesTable) {
  struct Row {
    std::string input;
    std::vector<Token> tokens;
  };
  const std::vector<Row> rows = {
      {"", {End(1, 1)}},
      {"   \n\t ", {End(2, 3)}},
      {"0", {Number(0, 1, 1), End(1, 2)}},
      {"42", {Number(42, 1, 1), End(1, 3)}},
      {"+42", {Number(42, 1, 1), End(1, 4)}},
      {"-42", {Number(-42, 1, 1), End(1, 4)}},
      {"-0 +0", {Number(0, 1, 1), Number(0, 1, 4), End(1, 6)}},
      {"007 -0008", {Number(7, 1, 1), Number(-8, 1, 5), End(1, 10)}},
      {"9223372036854775807", {Number(kMax, 1, 1), End(1, 20)}},
      {"-9223372036854775808", {Number(kMin, 1, 1), End(1, 21)}},
      {"9223372036854775808", {Number(kMin, 1, 1), End(1, 20)}},          // 2^63
      {"-9223372036854775809", {Number(kMax, 1, 1), End(1, 21)}},         // -(2^63 + 1)
      {"18446744073709551615", {Number(-1, 1, 1), End(1, 21)}},           // 2^64 - 1
      {"18446744073709551616", {Number(0, 1, 1), End(1, 21)}},            // 2^64
      {"-18446744073709551617", {Number(-1, 1, 1), End(1, 22)}},          // -(2^64 + 1)
      {"36893488147419103233", {Number(1, 1, 1), End(1, 21)}},            // 2^65 + 1
      {"1" + std::string(63, '0'), {Number(kMin, 1, 1), End(1, 65)}},     // 10^63 = 2^63 * odd
      {"1" + std::string(64, '0'), {Number(0, 1, 1), End(1, 66)}},        // 10^64 = 2^64 * odd
      {std::string(5000, '0') + "12", {Number(12, 1, 1), End(1, 5003)}},  // leading zeros
      {"12x", {Number(12, 1, 1), NotANumber('x', 1, 3)}},                 // the 'x' stays unread
      {"12-3", {Number(12, 1, 1), Number(-3, 1, 3), End(1, 5)}},
      {"1+2", {Number(1, 1, 1), Number(2, 1, 2), End(1, 4)}},
      {"x", {NotANumber('x', 1, 1)}},
      {" 1\n 2\n\n  .5", {Number(1, 1, 2), Number(2, 2, 2), NotANumber('.', 4, 3)}},
      {"1.5", {Number(1, 1, 1), NotANumber('.', 1, 2)}},
      {"1e5", {Number(1, 1, 1), NotANumber('e', 1, 2)}},
      {"0x10", {Number(0, 1, 1), NotANumber('x', 1, 2)}},
      {"\xff", {NotANumber(0xff, 1, 1)}},
      {std::string("7\0", 2), {Number(7, 1, 1), NotANumber(0, 1, 2)}},
      {"-", {NoDigit(-1, 1, 2)}},
      {"5 +", {Number(5, 1, 1), NoDigit(-1, 1, 4)}},
      {"- 5", {NoDigit(' ', 1, 2)}},
      {"-\n5", {NoDigit('\n', 1, 2)}},
      {"+-5", {NoDigit('-', 1, 2)}},
      {"--5", {NoDigit('-', 1, 2)}},
      {"-x", {NoDigit('x', 1, 2)}},
      {"1\r\n2\r\n", {Number(1, 1, 1), Number(2, 2, 1), End(3, 1)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("input \"" + row.input.substr(0, 40) + "\"");
    const std::vector<Token> reference = test_support::ScanAllReference(Bytes(row.input));
    EXPECT_EQ(reference, row.tokens) << Show(reference);
    ExpectReaderMatchesReference(row.input);
  }
}

TEST(NumberReader, EveryWhiteSpaceByteSeparatesAndNoOtherByteDoes) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string input = std::string("1") + static_cast<char>(byte) + "2";
    const std::vector<Token> tokens = test_support::ScanAllReference(Bytes(input));
    const bool space = byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
    const std::uint64_t second_line = byte == '\n' ? 2 : 1, second_column = byte == '\n' ? 1 : 3;
    if (space) {
      EXPECT_EQ(tokens, (std::vector{Number(1, 1, 1), Number(2, second_line, second_column),
                                     End(second_line, second_column + 1)}))
          << "byte " << byte;
    } else if (byte >= '0' && byte <= '9') {
      EXPECT_EQ(tokens, (std::vector{Number(100 + 10 * (byte - '0') + 2, 1, 1), End(1, 4)}));
    } else if (byte == '+' || byte == '-') {
      EXPECT_EQ(tokens, (std::vector{Number(1, 1, 1), Number(byte == '-' ? -2 : 2, 1, 2), End(1, 4)}));
    } else {
      EXPECT_EQ(tokens, (std::vector{Number(1, 1, 1), NotANumber(byte, 1, 2)})) << "byte " << byte;
    }
    ExpectReaderMatchesReference(input);
  }
}

TEST(NumberReader, LongNumeralsAndLinesAcrossManyBlocks) {
  // 300,000 digits whose value mod 2^64 is known: "1" then zeros is 10^k, which is 0
  // modulo 2^64 once k >= 64; then a line count that runs over several 1 MiB blocks.
  std::string input = "1";
  input.append(300'000, '0').append("\n-").append(300'000, '0').append("77\n");
  for (int i = 0; i < 200'000; ++i) input += "123456789 -987654321\n";
  input += "?";
  const std::vector<Token> tokens = test_support::ScanAll(Bytes(input), std::size_t{1} << 20);
  ASSERT_EQ(tokens.size(), 2u + 400'000u + 1u);
  EXPECT_EQ(tokens[0], Number(0, 1, 1));
  EXPECT_EQ(tokens[1], Number(-77, 2, 1));
  EXPECT_EQ(tokens[2], Number(123456789, 3, 1));
  EXPECT_EQ(tokens[400'001], Number(-987654321, 200'002, 11));
  EXPECT_EQ(tokens.back(), NotANumber('?', 200'003, 1));
  EXPECT_EQ(test_support::ScanAllReference(Bytes(input)), tokens);
  EXPECT_EQ(test_support::ScanAll(Bytes(input), 4093), tokens);
}

// Random byte strings drawn mostly from the bytes that matter (digits, signs, white
// space), with now and then any byte at all, cut short at random.
TEST(NumberReader, MatchesReferenceOnRandomBytes) {
  std::mt19937_64 rng(20240601);
  const std::string common = "0123456789000999+-  \n\t\r\v\f";
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const std::size_t length = rng() % 200;
    const bool clean = round % 2 == 0;  // half the strings hold only white space and numbers
    for (std::size_t i = 0; i < length; ++i) {
      if (!clean && rng() % 50 == 0) {
        input += static_cast<char>(rng() % 256);
      } else {
        input += common[rng() % common.size()];
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectReaderMatchesReference(input);
  }
}

// Random streams of every numeral form: the values read must be the values written.
TEST(NumberReader, ReadsBackRandomNumeralsOfEveryForm) {
  std::mt19937_64 rng(7);
  const char* const separators[] = {" ", "\n", "\t", "\r\n", "  \v\f ", "\n\n\n"};
  for (int round = 0; round < 200; ++round) {
    std::string input;
    std::vector<std::int64_t> expected;
    for (int i = 0; i < 100; ++i) {
      std::int64_t v;
      switch (rng() % 4) {
        case 0: v = static_cast<std::int64_t>(rng()); break;
        case 1: v = static_cast<std::int64_t>(rng() % 2000) - 1000; break;
        case 2: v = rng() % 2 ? kMin : kMax; break;
        default: v = static_cast<std::int64_t>(rng() >> (rng() % 64)); break;
      }
      const bool negative = v < 0;
      const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      char digits[24];
      char* const end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
      if (negative) {
        input += '-';
      } else if (rng() % 3 == 0) {
        input += '+';
      }
      input += std::string(rng() % 4 == 0 ? rng() % 30 : 0, '0');
      input.append(digits, static_cast<std::size_t>(end - digits));
      input += separators[rng() % std::size(separators)];
      expected.push_back(v);
    }
    const std::vector<Token> tokens = test_support::ScanAll(Bytes(input), 1 + rng() % 100);
    ASSERT_EQ(tokens.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(tokens[i].value, expected[i]);
    EXPECT_EQ(tokens.back().status, ReadStatus::kEnd);
    ExpectReaderMatchesReference(input);
  }
}

// Every numeral length 1 ... 20 and some longer, without and with either sign, starting
// at every offset from well before a block's end to just past it, for block sizes from
// 1 to the solver's own: the reader gives what the byte-at-a-time reference gives.
TEST(NumberReader, EveryNumeralLengthAtEveryOffsetNearABlockEdge) {
  std::mt19937_64 rng(8);
  std::vector<std::string> numerals = {"9223372036854775807", "9223372036854775808", "18446744073709551615",
                                       "18446744073709551616"};
  for (std::size_t length : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                             17, 18, 19, 20, 21, 23, 24, 25, 31, 32, 33, 40, 64, 65, 100}) {
    std::string random_digits;
    for (std::size_t i = 0; i < length; ++i) random_digits += static_cast<char>('0' + rng() % 10);
    numerals.push_back(random_digits);
    numerals.push_back(std::string(length, '9'));
  }
  for (const std::size_t block_size : {1, 2, 3, 7, 8, 9, 16, 64, 4096}) {
    for (const std::string& digits : numerals) {
      for (const char* sign : {"", "+", "-"}) {
        const std::string numeral = sign + digits;
        // From a token that ends nine bytes before the block's end to one that starts
        // just past it.
        const std::size_t last = block_size + 1;
        const std::size_t first = block_size > numeral.size() + 9 ? block_size - numeral.size() - 9 : 0;
        for (std::size_t offset = first; offset <= last; ++offset) {
          for (const char* after : {"", " 7", "x"}) {
            const std::string input = std::string(offset, ' ') + numeral + after;
            const std::vector<Token> reference = test_support::ScanAllReference(Bytes(input));
            const std::vector<Token> fast = test_support::ScanAll(Bytes(input), block_size);
            ASSERT_EQ(fast, reference) << "block size " << block_size << ", offset " << offset << ", input \""
                                       << numeral << after << "\"\nfast:      " << Show(fast)
                                       << "\nreference: " << Show(reference);
          }
        }
      }
    }
  }
}

// Random streams of tokens as they come in practice and as they do not: numerals of 0
// to 25 digits (none after a sign is a fault), signs or none, runs of every kind of
// white space or none between tokens, and now and then any byte at all; read in blocks
// of every size from 1 to 64 bytes, so that tokens straddle blocks everywhere, number
// by number and in batches of random sizes.
TEST(NumberReader, MatchesReferenceOnRandomTokenStreams) {
  std::mt19937_64 rng(20261219);
  const char spaces[] = {' ', '\n', '\t', '\r', '\v', '\f'};
  for (int round = 0; round < 4000; ++round) {
    std::string input;
    const int tokens = static_cast<int>(rng() % 40);
    const int fault_odds = round % 4 == 0 ? 0 : 1 + static_cast<int>(rng() % 200);  // per byte, in 10,000
    for (int t = 0; t < tokens; ++t) {
      // Mostly one space or line break, sometimes a longer run or none at all.
      const std::uint64_t kind = rng() % 10;
      const int run = kind < 6 ? 1 : kind < 9 ? 2 + static_cast<int>(rng() % 4) : 0;
      for (int i = 0; i < run; ++i) input += kind < 3 ? ' ' : kind < 5 ? '\n' : spaces[rng() % std::size(spaces)];
      const std::uint64_t sign = rng() % 6;
      if (sign == 0) input += '-';
      if (sign == 1) input += '+';
      // Lengths around 8 and 16, where the digits' groups change, are the likeliest.
      const int length = rng() % 3 == 0 ? static_cast<int>(rng() % 26) : static_cast<int>(6 + rng() % 13);
      for (int i = 0; i < length; ++i) input += static_cast<char>('0' + rng() % 10);
    }
    if (fault_odds != 0) {
      for (char& byte : input) {
        if (static_cast<int>(rng() % 10'000) < fault_odds) byte = static_cast<char>(rng() % 256);
      }
    }
    if (rng() % 2 == 0) input += spaces[rng() % std::size(spaces)];
    const std::vector<Token> reference = test_support::ScanAllReference(Bytes(input));
    std::vector<std::size_t> batches(1 + rng() % 4);
    for (std::size_t& size : batches) size = 1 + rng() % (rng() % 2 == 0 ? 4 : 50);
    for (const std::size_t block_size : {static_cast<std::size_t>(1 + rng() % 64),
                                         static_cast<std::size_t>(1 + rng() % 64), solver::kInputBlockSize}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", block size " + std::to_string(block_size) + ", input \"" +
                   input + "\"");
      const std::vector<Token> fast = test_support::ScanAll(Bytes(input), block_size);
      ASSERT_EQ(fast, reference) << "fast:      " << Show(fast) << "\nreference: " << Show(reference);
      const std::vector<Token> batched = test_support::ScanAllInBatches(Bytes(input), block_size, batches);
      const std::vector<Token> expected = test_support::KeepBatchEndLocations(reference, batches);
      ASSERT_EQ(batched, expected) << "batched:   " << Show(batched) << "\nreference: " << Show(expected);
    }
  }
}

// A batch that ends, or a fault that comes, in every place relative to a block's end,
// for numerals of every length up to 25 digits: the reader's fast path hands such
// tokens to the general one, which must pick them up exactly where they start.
TEST(NumberReader, BatchesAcrossEveryBlockEnd) {
  std::mt19937_64 rng(9);
  for (int length = 1; length <= 25; ++length) {
    std::string numerals;
    for (int i = 0; i < 12; ++i) {
      numerals += i % 3 == 0 ? "-" : "";
      for (int d = 0; d < length; ++d) numerals += static_cast<char>('0' + rng() % 10);
      numerals += i % 4 == 3 ? "\n" : " ";
    }
    for (const char* tail : {"", "x", "+", "- 1", "\n\n\t"}) {
      const std::string input = numerals + tail;
      const std::vector<Token> reference = test_support::ScanAllReference(Bytes(input));
      for (std::size_t block_size = 1; block_size <= 2 * static_cast<std::size_t>(length) + 4; ++block_size) {
        for (const std::size_t batch : {1, 2, 5, 100}) {
          const std::vector<std::size_t> batches = {batch};
          const std::vector<Token> batched = test_support::ScanAllInBatches(Bytes(input), block_size, batches);
          ASSERT_EQ(batched, test_support::KeepBatchEndLocations(reference, batches))
              << "length " << length << ", block size " << block_size << ", batch " << batch << ", input \"" << input
              << "\"";
        }
      }
    }
  }
}

TEST(NumberReader, ReportsAReadErrorWhereverItComes) {
  for (const char* bytes : {"", "1 ", "12", "-"}) {
    test_support::FailingSource source(Bytes(bytes));
    solver::NumberReader reader(source, 64);
    std::int64_t value = 0;
    ReadStatus status;
    while ((status = reader.Next(value)) == ReadStatus::kNumber) {
    }
    EXPECT_EQ(status, ReadStatus::kReadError) << bytes;
    EXPECT_EQ(reader.ReadErrno(), EIO);
  }
}

TEST(DescribeByte, ShowsPrintableBytesAndEscapesTheRest) {
  EXPECT_EQ(solver::DescribeByte('x'), "'x'");
  EXPECT_EQ(solver::DescribeByte(' '), "' '");
  EXPECT_EQ(solver::DescribeByte('~'), "'~'");
  EXPECT_EQ(solver::DescribeByte('\''), "'\\''");
  EXPECT_EQ(solver::DescribeByte('\\'), "'\\\\'");
  EXPECT_EQ(solver::DescribeByte(0), "'\\x00'");
  EXPECT_EQ(solver::DescribeByte(1), "'\\x01'");
  EXPECT_EQ(solver::DescribeByte('\n'), "'\\x0a'");
  EXPECT_EQ(solver::DescribeByte(0x7f), "'\\x7f'");
  EXPECT_EQ(solver::DescribeByte(0xff), "'\\xff'");
  EXPECT_EQ(solver::DescribeByte(-1), "the end of input");
}

// The digit-group helpers against plain byte loops, over edge and random bytes.
TEST(DigitGroups, MatchPlainLoops) {
  std::mt19937_64 rng(31);
  const unsigned char edges[] = {'0', '1',  '5',  '9',  '/',  ':',  ' ',  '\n', '-',
                                 '+', 0x00, 0x06, 0x2a, 0x36, 0x3f, 0xf0, 0xfa, 0xff};
  for (int round = 0; round < 200'000; ++round) {
    unsigned char bytes[8];
    for (unsigned char& b : bytes) {
      const std::uint64_t r = rng();
      switch (r % 4) {
        case 0: b = edges[(r >> 8) % std::size(edges)]; break;
        case 1: b = static_cast<unsigned char>(r >> 8); break;
        default: b = static_cast<unsigned char>('0' + (r >> 8) % 10); break;
      }
    }
    int leading = 0;
    std::uint64_t value = 0;
    while (leading < 8 && solver::IsDigit(bytes[leading])) value = value * 10 + (bytes[leading++] - '0');
    const std::uint64_t loaded = solver::LoadEightBytes(bytes);
    ASSERT_EQ(solver::LeadingDigits(loaded), leading);
    if (leading > 0) {
      ASSERT_EQ(solver::LeadingDigitsValue(loaded, leading), value);
    }
  }
  const unsigned char nines[8] = {'9', '9', '9', '9', '9', '9', '9', '9'};
  EXPECT_EQ(solver::EightDigitsValue(solver::LoadEightBytes(nines) & 0x0F0F0F0F0F0F0F0F), 99'999'999u);
  EXPECT_EQ(solver::LeadingDigitsValue(solver::LoadEightBytes(nines), 8), 99'999'999u);
  EXPECT_EQ(solver::LeadingDigitsValue(solver::LoadEightBytes(nines), 1), 9u);
}

// The sixteen-byte digit run against a plain byte loop: runs of every length 0 ... 16
// and beyond, ended by edge and random bytes, behind bytes of every kind (which the
// value's end-aligned loads read and must mask off).
TEST(DigitGroups, LeadingDigitsOfSixteenMatchesAPlainLoop) {
  std::mt19937_64 rng(32);
  const unsigned char edges[] = {'/',  ':',  ' ',  '\n', '-',  '+',  0x00, 0x06,
                                 0x2a, 0x36, 0x3f, 0x7f, 0xb0, 0xf0, 0xfa, 0xff};
  for (int round = 0; round < 200'000; ++round) {
    unsigned char bytes[8 + 16];
    for (unsigned char& b : bytes) {
      const std::uint64_t r = rng();
      b = r % 3 == 0 ? edges[(r >> 8) % std::size(edges)] : static_cast<unsigned char>(r >> 8);
    }
    const unsigned char* const run = bytes + 8;
    const int length = static_cast<int>(rng() % 18);  // 17: all sixteen digits
    for (int i = 0; i < length && i < 16; ++i) bytes[8 + i] = static_cast<unsigned char>('0' + rng() % 10);
    int leading = 0;
    std::uint64_t value = 0;
    while (leading < 16 && solver::IsDigit(run[leading])) value = value * 10 + (run[leading++] - '0');
    int count = -1;
    ASSERT_EQ(solver::LeadingDigitsOfSixteen(run, count), value) << "round " << round;
    ASSERT_EQ(count, leading) << "round " << round;
  }
}

// Every byte as IsSpace takes it, against the list of white space.
TEST(IsSpace, IsTrueForExactlyTheSixWhiteSpaceBytes) {
  for (int byte = 0; byte < 256; ++byte) {
    const bool space = byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
    EXPECT_EQ(solver::IsSpace(static_cast<unsigned char>(byte)), space) << byte;
  }
}

TEST(WriteDecimal, MatchesToChars) {
  std::vector<std::int64_t> values = {0, 1, -1, 9, -9, kMax, kMin, kMax - 1, kMin + 1};
  // Powers of ten and their neighbours; 10^19 ends the loop without leaving uint64.
  for (std::uint64_t p = 1; p <= 1'000'000'000'000'000'000; p *= 10) {
    for (const auto v :
         {static_cast<std::int64_t>(p - 1), static_cast<std::int64_t>(p), static_cast<std::int64_t>(p + 1)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  // Every length of numeral, either sign: random words shifted right by 0 ... 63 bits,
  // every third one negated (in unsigned arithmetic, so any word is a valid value).
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200'000; ++i) {
    const std::uint64_t word = rng() >> (i % 64);
    values.push_back(static_cast<std::int64_t>(i % 3 == 0 ? 0 - word : word));
  }
  for (const std::int64_t v : values) {
    // Exactly the 20 bytes the writer may use, on the heap so that AddressSanitizer
    // sees a byte past them.
    std::vector<char> fast(20);
    char plain[20];
    char* const fast_end = solver::WriteDecimal(v, fast.data());
    char* const plain_end = std::to_chars(plain, plain + sizeof plain, v).ptr;
    ASSERT_EQ(std::string(fast.data(), fast_end), std::string(plain, plain_end)) << v;
  }
}

TEST(AnswerWriter, WritesLikePrintfLld) {
  const std::int64_t values[] = {0, 1, -1, 9, 10, -10, 248, kMax, kMin, kMin + 1, 1'000'000'007};
  // The smallest buffer takes one answer at a time; the others fill up now and then.
  for (std::size_t buffer_size : {std::size_t{21}, std::size_t{40}, std::size_t{1} << 20}) {
    const int fd = TempFile();
    ASSERT_GE(fd, 0);
    solver::AnswerWriter out(fd, false, buffer_size);
    std::string expected;
    for (int round = 0; round < 50; ++round) {
      for (std::int64_t v : values) {
        ASSERT_TRUE(out.Put(v));
        char line[32];
        std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(v));
        expected += line;
      }
    }
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(ReadAll(fd), expected) << "buffer size " << buffer_size;
    close(fd);
  }
}

TEST(AnswerWriter, HoldsAnswersUntilFlushUnlessEachLineIsFlushed) {
  for (bool each_line : {false, true}) {
    const int fd = TempFile();
    ASSERT_GE(fd, 0);
    solver::AnswerWriter out(fd, each_line);
    ASSERT_TRUE(out.Put(-5));
    ASSERT_TRUE(out.Put(6));
    EXPECT_EQ(ReadAll(fd), each_line ? "-5\n6\n" : "");
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(ReadAll(fd), "-5\n6\n");
    close(fd);
  }
}

TEST(AnswerWriter, ReportsAFailedWrite) {
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  solver::AnswerWriter out(fd, false, 21);
  EXPECT_TRUE(out.Put(1));    // buffered
  EXPECT_FALSE(out.Put(2));   // the first answer cannot be written
  EXPECT_FALSE(out.Flush());  // and the failure stays
  EXPECT_EQ(out.WriteErrno(), ENOSPC);
  close(fd);
}

// A stand-in for read(2) that fails with each errno of failures in turn, then reads
// from bytes.
struct ScriptedRead {
  std::vector<int> failures;
  std::string bytes;
  std::size_t calls = 0;
  long operator()(unsigned char* buffer, std::size_t capacity) {
    if (calls < failures.size()) {
      errno = failures[calls++];
      return -1;
    }
    ++calls;
    const std::size_t n = std::min(capacity, bytes.size());
    std::copy_n(bytes.begin(), n, buffer);
    return static_cast<long>(n);
  }
};

TEST(ReadRetryingEintr, RetriesOnlyInterruptedReads) {
  struct Row {
    std::vector<int> failures;
    std::string bytes;
    long result;
    int error;  // errno after a result of -1
    std::size_t calls;
  };
  const Row rows[] = {
      {{}, "abc", 3, 0, 1},
      {{EINTR}, "abc", 3, 0, 2},
      {{EINTR, EINTR, EINTR}, "abc", 3, 0, 4},
      {{EINTR}, "", 0, 0, 2},  // the end of input after an interruption
      {{EINTR, EIO}, "abc", -1, EIO, 2},
      {{EAGAIN, EINTR}, "abc", -1, EAGAIN, 1},
  };
  for (const Row& row : rows) {
    ScriptedRead read{row.failures, row.bytes};
    unsigned char buffer[8] = {};
    const long n = solver::ReadRetryingEintr(read, buffer, sizeof buffer);
    EXPECT_EQ(n, row.result) << "row " << &row - rows;
    if (n < 0) {
      EXPECT_EQ(errno, row.error) << "row " << &row - rows;
    } else {
      EXPECT_EQ(std::string(buffer, buffer + n), row.bytes) << "row " << &row - rows;
    }
    EXPECT_EQ(read.calls, row.calls) << "row " << &row - rows;
  }
}

// A stand-in for write(2) that plays a script: call i writes at most script[i].bytes
// of the request, or fails with script[i].error when that is not 0; calls after the
// script write the whole request.
struct ScriptedWrite {
  struct Step {
    std::size_t bytes;
    int error;
  };
  explicit ScriptedWrite(std::vector<Step> steps) : script(std::move(steps)) {}
  std::vector<Step> script;
  std::string written;
  std::size_t calls = 0;
  long operator()(const char* data, std::size_t size) {
    const Step step = calls < script.size() ? script[calls] : Step{size, 0};
    ++calls;
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    const std::size_t n = std::min(size, step.bytes);
    written.append(data, n);
    return static_cast<long>(n);
  }
};

TEST(WriteAll, CarriesOnAfterPartialAndInterruptedWritesAndStopsAtAFailure) {
  using Step = ScriptedWrite::Step;
  const std::string data = "-5\n1000000007\n";  // 15 bytes
  struct Row {
    std::vector<Step> script;
    int result;
    std::size_t written;  // bytes of data written, in order
    std::size_t calls;
  };
  const Row rows[] = {
      {{}, 0, 15, 1},
      {{{1, 0}, {1, 0}, {4, 0}}, 0, 15, 4},          // partial writes
      {{{0, EINTR}, {3, 0}, {0, EINTR}}, 0, 15, 4},  // interruptions between them
      {{{5, 0}, {0, 0}}, EIO, 5, 2},                 // no progress: not retried forever
      {{{2, 0}, {0, EPIPE}}, EPIPE, 2, 2},           // a failure ends writing
      {{{0, EAGAIN}, {0, EINTR}}, EAGAIN, 0, 1},     // only EINTR is retried
  };
  for (const Row& row : rows) {
    ScriptedWrite write(row.script);
    EXPECT_EQ(solver::WriteAll(write, data.data(), data.size()), row.result) << "row " << &row - rows;
    EXPECT_EQ(write.written, data.substr(0, row.written)) << "row " << &row - rows;
    EXPECT_EQ(write.calls, row.calls) << "row " << &row - rows;
  }
  ScriptedWrite nothing({{0, EIO}});
  EXPECT_EQ(solver::WriteAll(nothing, data.data(), 0), 0);  // an empty request makes no call
  EXPECT_EQ(nothing.calls, 0u);
}

// Widened after any number of tokens, and by a block size below the present one (which
// changes nothing), the reader gives every token as it does unwidened, with its
// location; BlockOffset grows with each block after the widening, and the blocks are
// of the new size.
TEST(NumberReader, ReadsOnAsBeforeWhenWidened) {
  std::mt19937_64 random(2627);
  std::string text;
  const char* const spaces[] = {" ", "\n", "\r\n", "\t", "    ", "\v\f"};
  for (int i = 0; i < 3000; ++i) {
    if (random() % 3 == 0) text += '-';
    text += std::to_string(random() >> (random() % 64));
    text += spaces[random() % 6];
  }
  text += "7 x";  // ends in a fault
  const std::vector<Token> expected = test_support::ScanAll(Bytes(text), 1 << 16);
  for (const std::size_t block_size : {std::size_t{7}, std::size_t{64}, std::size_t{1000}}) {
    for (const std::size_t widened_at : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{777}}) {
      for (const std::size_t wider : {std::size_t{3}, std::size_t{4096}}) {
        test_support::MemorySource source(Bytes(text));
        solver::NumberReader reader(source, block_size);
        std::vector<Token> tokens;
        std::uint64_t offset = 0;
        for (;;) {
          if (tokens.size() == widened_at) {
            reader.Widen(wider);
            const std::size_t unread = reader.UnreadBytes();
            EXPECT_EQ(reader.BytesInHand().size(), unread);
            offset = reader.BlockOffset();
          }
          Token t;
          t.status = reader.Next(t.value);
          t.location = reader.TokenLocation();
          if (t.status == ReadStatus::kNotANumber || t.status == ReadStatus::kNoDigitAfterSign) {
            t.found = reader.FoundByte();
          }
          tokens.push_back(t);
          if (tokens.size() > widened_at) {
            EXPECT_GE(reader.BlockOffset(), offset);
            offset = reader.BlockOffset();
          }
          if (t.status != ReadStatus::kNumber) break;
        }
        EXPECT_EQ(tokens, expected) << "blocks of " << block_size << ", widened to " << wider << " at " << widened_at;
      }
    }
  }
}

}  // namespace
