// The scanners for plain numbers against their byte-at-a-time reference over a table of
// edges and fixed-seed random bytes at every alignment, and NumberReader's skip of plain
// numbers against reading them one by one.
#include "solver/io/plain_scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solver/io/input.hpp"
#include "solver/io/number_reader.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/number_scan.hpp"

namespace {

using solver::PlainScan;
using solver::PlainScanner;

// A scan's pointers as offsets from the input's first byte, -1 for nullptr.
struct Found {
  long end, last_start, last_break;
  std::uint64_t line_breaks;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& s, const Found& f) {
  return s << "{end " << f.end << ", last start " << f.last_start << ", last break " << f.last_break << ", "
           << f.line_breaks << " breaks}";
}

// scan of count numbers of input placed shift bytes into a buffer, followed by a byte of
// no class and 64 digits, which no scan may count.
Found ScanAt(PlainScanner scan, const std::string& input, std::uint64_t count, std::size_t shift) {
  const std::string buffer = std::string(shift, ' ') + input + "x" + std::string(64, '7');
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer.data()) + shift;
  const PlainScan s = scan(p, count);
  const auto offset = [&](const unsigned char* q) { return q == nullptr ? -1L : static_cast<long>(q - p); };
  return {offset(s.end), offset(s.last_start), offset(s.last_break), s.line_breaks};
}

// The scanners to test: the portable one and, where built and supported, AVX2.
struct Scanner {
  const char* name;
  PlainScanner scan;
  solver::cpu::IsaLevel level;
};
const Scanner kScanners[] = {
    {"portable", solver::ScanPlainPortable, solver::cpu::IsaLevel::kPortable},
#if defined(__x86_64__)
    {"avx2", solver::ScanPlainAvx2, solver::cpu::IsaLevel::kAvx2},
#endif
};

class PlainScanTest : public testing::TestWithParam<Scanner> {
 protected:
  void SetUp() override {
    if (!solver::cpu::LevelSupported(GetParam().level)) GTEST_SKIP() << test_support::WhyUnsupported(GetParam().level);
  }
};

TEST_P(PlainScanTest, EdgesTable) {
  struct Row {
    std::string input;
    std::uint64_t count;
    Found found;
  };
  const std::vector<Row> rows = {
      {"", 1, {-1, -1, -1, 0}},
      {"1", 1, {1, 0, -1, 0}},
      {" 12 34", 2, {6, 4, -1, 0}},
      {" 12 34", 3, {-1, -1, -1, 0}},  // the byte of no class after the input comes first
      {"12-3", 2, {4, 3, -1, 0}},      // a sign after a digit starts the next number
      {"1+2", 2, {3, 2, -1, 0}},
      {"-0 +0", 2, {5, 4, -1, 0}},
      {"+-5", 1, {-1, -1, -1, 0}},
      {"- 5", 1, {-1, -1, -1, 0}},
      {"-\n5", 1, {-1, -1, -1, 0}},
      {"5 +", 1, {1, 0, -1, 0}},  // what follows the last number is not looked at
      {"5 +", 2, {-1, -1, -1, 0}},
      {"12y 3", 1, {2, 0, -1, 0}},
      {"12y 3", 2, {-1, -1, -1, 0}},
      {"1.5", 2, {-1, -1, -1, 0}},
      {std::string("7\0 8", 4), 2, {-1, -1, -1, 0}},
      {"\xff 1", 1, {-1, -1, -1, 0}},
      {" \t\r\n\v\f7", 1, {7, 6, 3, 1}},
      {"1\n2\n3", 2, {3, 2, 1, 1}},
      {"1\n2\n3", 3, {5, 4, 3, 2}},
      {"1\r\n2\r\n", 2, {4, 3, 2, 1}},
      {std::string(100, '9'), 1, {100, 0, -1, 0}},
      {std::string(200, '0') + " 5", 2, {202, 201, -1, 0}},
      {std::string(63, ' ') + "5", 1, {64, 63, -1, 0}},
      {std::string(63, ' ') + "-5", 1, {65, 64, -1, 0}},   // a sign in a chunk's last byte
      {std::string(63, ' ') + "- 5", 1, {-1, -1, -1, 0}},  // and no digit after it
      {std::string(7, ' ') + "+5", 1, {9, 8, -1, 0}},      // the same in a word's last byte
      {std::string(64, '\n') + "5", 1, {65, 64, 63, 64}},
      {std::string(64, '1') + " " + std::string(64, '2'), 2, {129, 65, -1, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("input \"" + row.input.substr(0, 70) + "\", count " + std::to_string(row.count));
    EXPECT_EQ(ScanAt(solver::PlainScanReference, row.input, row.count, 0), row.found);
    for (std::size_t shift = 0; shift < 64; ++shift) {
      ASSERT_EQ(ScanAt(GetParam().scan, row.input, row.count, shift), row.found) << "shift " << shift;
    }
  }
}

TEST_P(PlainScanTest, MatchesTheReferenceOnRandomBytes) {
  std::mt19937_64 random(2026);
  // Mostly digits and separators, now and then a byte of no class or a stray sign.
  const std::string alphabet = "0123456789012345678901234567890123456789          \n\n\n\n---++\t\r\v\fx:/\x80";
  for (int round = 0; round < 3000; ++round) {
    std::string input(random() % 300, ' ');
    for (char& c : input) c = alphabet[random() % alphabet.size()];
    const std::uint64_t count = 1 + random() % 40;
    const std::size_t shift = random() % 64;
    ASSERT_EQ(ScanAt(GetParam().scan, input, count, shift), ScanAt(solver::PlainScanReference, input, count, 0))
        << "input \"" << input << "\", count " << count << ", shift " << shift;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, PlainScanTest, testing::ValuesIn(kScanners),
                         [](const testing::TestParamInfo<Scanner>& info) { return std::string(info.param.name); });

TEST(PlainScanners, EachLevelHasOne) {
  for (const solver::cpu::IsaLevel level : solver::cpu::kIsaLevels) {
#if defined(__x86_64__)
    const bool portable = level == solver::cpu::IsaLevel::kPortable;
    EXPECT_EQ(solver::PlainScannerOf(level), portable ? solver::ScanPlainPortable : solver::ScanPlainAvx2);
#else
    EXPECT_EQ(solver::PlainScannerOf(level), solver::ScanPlainPortable);
#endif
  }
}

// Random numerals of every form (signs, leading zeros, more than 16 digits) between
// runs of white space or none before a sign, and now and then a token that is no number.
std::string RandomNumbers(std::mt19937_64& random, std::size_t count) {
  const char* const faults[] = {"x", "+-1", "- 1", "1.5", "-", "\xff", "+"};
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    if (random() % 300 == 0) text += faults[random() % std::size(faults)];
    const int form = static_cast<int>(random() % 4);
    if (form >= 2 || random() % 2 == 0) text += " \n\t\r"[random() % 4];
    if (form == 0) text += '-';
    if (form == 1) text += '+';
    const std::size_t digits = 1 + (random() % 8 == 0 ? random() % 40 : random() % 19);
    for (std::size_t d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
  }
  return text;
}

// The numbers that bytes from SkipPlainNumbers hold, read by ReadPlainNumbers from a
// padded copy.
std::vector<std::int64_t> ReadPlain(std::span<const unsigned char> bytes, std::size_t count) {
  const std::string padded = std::string(8, ' ') + std::string(bytes.begin(), bytes.end()) + std::string(16, ' ');
  std::vector<std::int64_t> values(count);
  solver::ReadPlainNumbers(reinterpret_cast<const unsigned char*>(padded.data()) + 8, count, values.data());
  return values;
}

// A reader that skips plain numbers where it can, reading the others one by one, against
// one that reads every number one by one: the same numbers, locations and bytes left,
// in blocks of every size.
TEST(NumberReader, SkippingPlainNumbersReadsAsNextDoes) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 40; ++round) {
    const std::string input = RandomNumbers(random, 400);
    for (const std::size_t block_size :
         {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{700}, solver::kInputBlockSize}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", blocks of " + std::to_string(block_size));
      test_support::MemorySource skipping_source(test_support::Bytes(input)), plain_source(test_support::Bytes(input));
      solver::NumberReader skipping(skipping_source, block_size), plain(plain_source, block_size);
      std::size_t skipped = 0;
      for (std::int64_t x = 0, y = 0;;) {
        const std::uint64_t count = 1 + random() % 12;
        const std::span<const unsigned char> bytes = skipping.SkipPlainNumbers(count);
        if (!bytes.empty()) {
          ++skipped;
          for (const std::int64_t value : ReadPlain(bytes, count)) {
            ASSERT_EQ(plain.Next(y), solver::ReadStatus::kNumber);
            ASSERT_EQ(value, y);
          }
        } else {
          const solver::ReadStatus status = skipping.Next(x);
          ASSERT_EQ(plain.Next(y), status);
          if (status != solver::ReadStatus::kNumber) {
            EXPECT_EQ(skipping.FoundByte(), plain.FoundByte());
            EXPECT_EQ(skipping.TokenLocation(), plain.TokenLocation());
            break;
          }
          ASSERT_EQ(x, y);
        }
        ASSERT_EQ(skipping.TokenLocation(), plain.TokenLocation());
        ASSERT_EQ(skipping.UnreadBytes(), plain.UnreadBytes());
      }
      if (block_size >= 700) {
        EXPECT_GT(skipped, 0u);
      }
    }
  }
}

}  // namespace
