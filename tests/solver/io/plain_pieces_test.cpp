// Counting plain numbers, word by word and a byte at a time, and cutting a stretch at
// white space, against the reader itself: a table of edges and fixed-seed random bytes
// of every class.
#include "solver/io/plain_pieces.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solver/io/number_reader.hpp"
#include "tests/testing/number_scan.hpp"

namespace {

using solver::PlainCount;

}  // namespace

namespace solver {
void PrintTo(const PlainCount& c, std::ostream* out) {
  *out << "{" << c.numbers << (c.plain ? ", plain}" : ", not plain}");
}
}  // namespace solver

namespace {

const unsigned char* Begin(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The reference: the numbers NumberReader reads from text before its first status that is
// not kNumber, and whether that status is kEnd (every byte read as white space or numbers).
PlainCount ReferenceCount(const std::string& text) {
  const std::vector<test_support::Token> tokens = test_support::ScanAll(test_support::Bytes(text), 64);
  return {tokens.size() - 1, tokens.back().status == solver::ReadStatus::kEnd};
}

// CountPlainNumbers over text with a space after it, as a stretch's end has, and the
// bytes past it that it may load; the same from its plain reference, which must agree.
PlainCount Count(const std::string& text) {
  const std::string stretch = text + "        ";
  const PlainCount fast = solver::CountPlainNumbers(Begin(stretch), Begin(stretch) + text.size());
  EXPECT_EQ(fast, solver::CountPlainNumbersReference(Begin(stretch), Begin(stretch) + text.size())) << text;
  return fast;
}

std::string RandomText(std::mt19937_64& random, std::size_t size) {
  // Mostly digits and white space, signs and bytes of no class now and then.
  static const std::string kBytes = "0123456789012345678901234567890123456789      \n\r\t\v\f+-+-x\xff";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += kBytes[random() % kBytes.size()];
  return text;
}

TEST(PlainPieces, CountsAsTheReaderReadsOnATable) {
  const struct {
    const char* text;
    PlainCount count;
  } rows[] = {
      {"", {0, true}},
      {"   \n\r\n\t\v\f ", {0, true}},
      {"7", {1, true}},
      {"12 -3 +4", {3, true}},
      {"1-2+3", {3, true}},  // signs apart numbers with no white space
      {"9223372036854775807 -9223372036854775808 18446744073709551615", {3, true}},
      {"000000000000000000000000000000001", {1, true}},
      {"1 2 x", {2, false}},
      {"1 2x", {2, false}},
      {"x", {0, false}},
      {"1 +-2", {1, false}},
      {"1 - 2", {1, false}},
      {"1 2 -", {2, false}},  // a sign at the stretch's end, white space after it
      {"1 2 +", {2, false}},
      {"1\xff", {1, false}},
      {"--1", {0, false}},
  };
  for (const auto& row : rows) {
    const std::string text(row.text, std::char_traits<char>::length(row.text));
    EXPECT_EQ(Count(text), row.count) << text;
    EXPECT_EQ(Count(text), ReferenceCount(text)) << text;
  }
  // A byte of value 0 inside the text.
  const std::string with_nul("1 2\0003", 5);
  EXPECT_EQ(Count(with_nul), (PlainCount{2, false}));
  EXPECT_EQ(Count(with_nul), ReferenceCount(with_nul));
}

TEST(PlainPieces, CountsAsTheReaderReadsOnRandomBytes) {
  std::mt19937_64 random(2626);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::string text = RandomText(random, random() % 200);
    ASSERT_EQ(Count(text), ReferenceCount(text)) << text;
    // Every suffix that starts a stretch (after white space), so that each byte meets
    // every place in a word.
    for (std::size_t from = 1; from < text.size() && from < 24; ++from) {
      if (solver::IsSpace(static_cast<unsigned char>(text[from - 1]))) {
        ASSERT_EQ(Count(text.substr(from)), ReferenceCount(text.substr(from))) << text.substr(from);
      }
    }
  }
}

TEST(PlainPieces, FindsTheLastWhiteSpace) {
  const struct {
    const char* text;
    std::size_t past_last_space;
  } rows[] = {{"", 0}, {"123", 0}, {" ", 1}, {"12 34", 3}, {"12 34\n", 6}, {"1\r\n-2", 3}, {"1\t\v\f2+3", 4}};
  for (const auto& row : rows) {
    const std::string text = row.text;
    EXPECT_EQ(solver::PastLastSpace(Begin(text), Begin(text) + text.size()) - Begin(text),
              static_cast<long>(row.past_last_space))
        << text;
  }
}

// Every cut as its contract says, and the pieces' counts, in order up to the first piece
// that is not plain, add up to the whole stretch's.
TEST(PlainPieces, CutsAtWhiteSpaceIntoPiecesThatCountAsTheWhole) {
  std::mt19937_64 random(26);
  for (int trial = 0; trial < 2000; ++trial) {
    // Long runs of digits or of white space now and then, so that cuts move on past
    // their share or land together.
    std::string text = RandomText(random, random() % 300);
    if (trial % 5 == 0) text.insert(random() % (text.size() + 1), std::string(random() % 150, '7'));
    if (trial % 7 == 0) text.insert(random() % (text.size() + 1), std::string(random() % 150, ' '));
    // A stretch ends just past white space; the counts may load 7 bytes past it.
    text += ' ';
    const std::string buffer = text + std::string(7, 'x');
    const unsigned char* const begin = Begin(buffer);
    const unsigned char* const end = begin + text.size();
    const unsigned count = 1 + static_cast<unsigned>(random() % 9);
    std::vector<const unsigned char*> cuts(count + 1);
    solver::CutAtSpaces(begin, end, count, cuts.data());
    ASSERT_EQ(cuts[0], begin);
    ASSERT_EQ(cuts[count], end);
    for (unsigned k = 1; k < count; ++k) {
      const unsigned char* from = begin + k * text.size() / count;
      if (from < cuts[k - 1]) from = cuts[k - 1];
      const unsigned char* expected = from;
      while (expected != end && !solver::IsSpace(*expected)) ++expected;
      ASSERT_EQ(cuts[k], expected) << text << " cut " << k << " of " << count;
    }
    const PlainCount whole = solver::CountPlainNumbersReference(begin, end);
    ASSERT_EQ(solver::CountPlainNumbers(begin, end), whole) << text;
    PlainCount sum = {0, true};
    for (unsigned k = 0; k < count && sum.plain; ++k) {
      const PlainCount piece = solver::CountPlainNumbers(cuts[k], cuts[k + 1]);
      sum = {sum.numbers + piece.numbers, piece.plain};
    }
    ASSERT_EQ(sum, whole) << text << " in " << count << " pieces";
  }
}

}  // namespace
