#include "generator/catalogue.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "generator/random_stream.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using generator::BuildCase;
using generator::Draw;
using generator::kCaseCount;
using generator::SeedStream;

struct CaseShape {
  std::size_t length;
  long long rand_calls;  // two draws each
};

// Indexed by case number - 1.
const CaseShape kShapes[kCaseCount] = {
    {14, 0},
    {15, 0},
    {2, 0},
    {30, 0},
    {58, 0},
    {38, 0},
    {64, 0},
    {350, 0},
    {1000000, 1000000},
    {1000000, 1000000},
    {3600004, 200},
    {1000000, 1000020},
    {1000025, 1000020},
    {1000000, 1000020},
    {800000, 20},
    {3500000, 3500040},
    {3500000, 3500240},
    {3800006, 1000000},
    {3030300, 20000},
    {4000000, 4000000},
};

// The whole catalogue as the program builds it: seeded with 5, cases in order.
std::vector<std::string> BuildCatalogue() {
  SeedStream(5);
  std::vector<std::string> lines;
  for (int k = 1; k <= kCaseCount; ++k) lines.push_back(BuildCase(k));
  return lines;
}

// Each case, built on its own, has its length and makes exactly its number of draws:
// after each case the stream's next value must be rand()'s after srand(5) and the
// same number of calls. Both streams take that one extra value, so they stay in step
// (later cases get other letters than in the file, but lengths and counts do not
// depend on the letters).
TEST(Catalogue, EachCaseHasItsLengthAndDrawCount) {
  SeedStream(5);
  std::srand(5);
  for (int k = 1; k <= kCaseCount; ++k) {
    const CaseShape& shape = kShapes[k - 1];
    EXPECT_EQ(BuildCase(k).size(), shape.length) << "case " << k;
    for (long long i = 0; i < 2 * shape.rand_calls; ++i) std::rand();
    ASSERT_EQ(Draw(), std::rand()) << "stream position after case " << k;
  }
}

TEST(Catalogue, RejectsUnknownCases) {
  EXPECT_THROW(BuildCase(0), std::out_of_range);
  EXPECT_THROW(BuildCase(kCaseCount + 1), std::out_of_range);
}

class CatalogueInOrder : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    lines_ = new std::vector<std::string>(BuildCatalogue());
    next_draw_ = Draw();
  }
  static void TearDownTestSuite() { delete lines_; }
  static const std::string& Line(int k) { return (*lines_)[k - 1]; }

  static std::vector<std::string>* lines_;
  static int next_draw_;
};
std::vector<std::string>* CatalogueInOrder::lines_ = nullptr;
int CatalogueInOrder::next_draw_ = 0;

// Built in order, as the program builds them, the cases make the draws of the table
// and no others.
TEST_F(CatalogueInOrder, EndsAfterAllDraws) {
  long long draws = 0;
  for (const CaseShape& shape : kShapes) draws += 2 * shape.rand_calls;
  std::srand(5);
  for (long long i = 0; i < draws; ++i) std::rand();
  EXPECT_EQ(next_draw_, std::rand());
}

// Each line has the length of the table, and the lines, each with its line break, are
// exactly as long as the file the generator is checked to write.
TEST_F(CatalogueInOrder, LengthsAndLetters) {
  long long file_size = 0;
  for (int k = 1; k <= kCaseCount; ++k) {
    EXPECT_EQ(Line(k).size(), kShapes[k - 1].length) << "case " << k;
    EXPECT_EQ(Line(k).find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << "case " << k;
    file_size += static_cast<long long>(Line(k).size()) + 1;
  }
  EXPECT_EQ(file_size, test_data::kDoubleInSize);
}

TEST_F(CatalogueInOrder, FixedFirstLines) {
  const char* const fixed[] = {
      "gagagaaabaabab",
      "kakaribaribarak",
      "cc",
      "kakaribaribarakkakaribaribarak",
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "hejoesuperhejoesuperiniakviglupostituk",
      "tukaimaniakvilupostiiiiiinakraiaimanidvoinaseriahejopilohejopilo",
      "kakaribaribarakxkakaribaribarakkakaribaribarakkakaribaribarakkakaribaribara"
      "kkakaribaribarakkakaribaribarakkakaribaribarakkakaribaribarakkakaribaribara"
      "kkakaribaribarakkakaribaribarakxkakaribaribarakkakaribaribarakkakaribaribar"
      "akxkakaribaribarakkakaribaribarakkakaribaribarakxkakaribaribarakkakaribarib"
      "arakkakaribaribarakxkakaribaribarakkakaribaribarak",
  };
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(Line(k), fixed[k - 1]) << "case " << k;
}

TEST_F(CatalogueInOrder, RandomLines) {
  EXPECT_EQ(Line(9), std::string(1000000, 'z'));
  EXPECT_TRUE(Line(10).starts_with("xxxyxxxxyyyyxxyxxxyxyxxyyxyyyyxx"));
  EXPECT_EQ(Line(10).find_first_not_of("xy"), std::string::npos);
  EXPECT_NE(Line(12), Line(14));  // same recipe, other draws
  EXPECT_TRUE(Line(13).starts_with("abab"));
}

TEST_F(CatalogueInOrder, FramingOutsideTheNoise) {
  EXPECT_TRUE(Line(11).starts_with("abab"));
  EXPECT_TRUE(Line(18).starts_with("ababcaabababababababababababablb"));
  EXPECT_TRUE(Line(18).ends_with("zz"));
  std::string ris;
  for (int i = 0; i < 100; ++i) ris += "ris";
  EXPECT_TRUE(Line(19).starts_with(ris));
}

TEST_F(CatalogueInOrder, NoiseStaysRare) {
  // Case 11 is "abab" + 400,000 "hejoeumen" with at most 100 letters changed.
  int changed = 0;
  const std::string& line = Line(11);
  for (std::size_t i = 4; i < line.size(); ++i) changed += line[i] != "hejoeumen"[(i - 4) % 9];
  EXPECT_GT(changed, 0);
  EXPECT_LE(changed, 100);
}

}  // namespace
