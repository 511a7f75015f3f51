/*
 * Checks the seeded random stream, the bounded numbers drawn from it and the string builders that
 * use them, both by their results and by the number of draws they take. The count matters because
 * the calls share one stream: a single draw too many shifts the values that follow. Tests of the
 * stream therefore seed it first, and ExpectDrawsSinceSeed replays rand() to check its position;
 * that takes a draw itself, so it comes last or before a new seeding. RemainderBy is held against
 * %, RandBelow against Rand, and GenR and Noise against plain loops over Rand.
 */
#include "generator/builders.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using generator::Draw;
using generator::GenMul;
using generator::GenR;
using generator::Noise;
using generator::Rand;
using generator::RandBelow;
using generator::ReciprocalOf;
using generator::RemainderBy;
using generator::SeedStream;

// Checks that the stream has made exactly `draws` draws since SeedStream(seed): its
// next value must be the value rand() gives after srand(seed) and `draws` calls. This
// consumes one more draw of the stream.
void ExpectDrawsSinceSeed(unsigned seed, long long draws) {
  // The stream must keep its state apart from rand()'s: were it shared, this call would rewind it,
  // and the last line would compare two successive values instead of the same one.
  std::srand(seed);
  for (long long i = 0; i < draws; ++i) std::rand();
  EXPECT_EQ(Draw(), std::rand()) << "after " << draws << " draws";
}

TEST(Stream, FirstValuesAfterSeedFive) {
  SeedStream(5);
  EXPECT_EQ(Draw(), 590011675);
  EXPECT_EQ(Draw(), 99788765);
}

TEST(Stream, MatchesRandForSeveralSeeds) {
  // Seed 0 is included: both forms treat it as 1.
  for (const unsigned seed : {0u, 1u, 5u, 12345u, 2147483647u, UINT_MAX}) {
    SeedStream(seed);
    std::srand(seed);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(Draw(), std::rand()) << "seed " << seed << " draw " << i;
  }
}

TEST(Stream, ReseedingRestarts) {
  SeedStream(5);
  for (int i = 0; i < 1000; ++i) Draw();
  SeedStream(5);
  EXPECT_EQ(Draw(), 590011675);
}

TEST(Rand, FirstTenBelowTwenty) {
  SeedStream(5);
  std::vector<std::int32_t> values;
  for (int i = 0; i < 10; ++i) values.push_back(Rand(20));
  EXPECT_EQ(values, (std::vector<std::int32_t>{18, 10, 4, 9, 8, 2, 6, 18, 14, 6}));
  ExpectDrawsSinceSeed(5, 20);
}

TEST(Rand, CombinesBothDrawsInOrder) {
  // Rand(2^31 - 1) is the combined value itself unless it equals 2^31 - 1.
  SeedStream(5);
  const std::int32_t v = Rand(INT32_MAX);
  const std::uint32_t r1 = 590011675u, r2 = 99788765u;
  // 2147483647 acts as -1 modulo 2^31, so this and the next line ask for the same number: 99788765
  // - 590011675 = -490222910, which the mask turns into 1657260738. Modulo 20 that leaves 18, the
  // first value of the test above.
  EXPECT_EQ(static_cast<std::uint32_t>(v), (r1 * 2147483647u + r2) & 0x7FFFFFFFu);
  EXPECT_EQ(static_cast<std::uint32_t>(v), (r2 - r1) & 0x7FFFFFFFu);  // (r2 - r1) mod 2^31
}

TEST(Rand, BoundOneGivesZeroAndStillDrawsTwice) {
  SeedStream(5);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Rand(1), 0);
  ExpectDrawsSinceSeed(5, 2000);
}

TEST(RemainderBy, MatchesRemainderOnEdgeValues) {
  const std::uint32_t divisors[] = {1,     2,       3,       7,          20,         30001,       30003,     65535,
                                    65536, 1000000, 3600000, 2147483646, 2147483647, 2147483648u, UINT32_MAX};
  for (const std::uint32_t n : divisors) {
    const std::uint64_t r = ReciprocalOf(n);
    // n + 1 and 2 * n may wrap (for n = UINT32_MAX they give 0 and UINT32_MAX - 1), which does no
    // harm, as each value is compared with its own v % n.
    const std::uint32_t values[] = {0,
                                    1,
                                    2,
                                    n - 1,
                                    n,
                                    n + 1,
                                    2 * n - 1,
                                    2 * n,
                                    2147483646,
                                    2147483647,
                                    2147483648u,
                                    UINT32_MAX - 1,
                                    UINT32_MAX,
                                    (UINT32_MAX / n) * n,
                                    (UINT32_MAX / n) * n - 1};
    for (const std::uint32_t v : values) ASSERT_EQ(RemainderBy(v, n, r), v % n) << v << " % " << n;
  }
}

TEST(RemainderBy, MatchesRemainderOnRandomValues) {
  std::mt19937_64 rng(20240601);
  for (int i = 0; i < 200000; ++i) {
    // Divisors of every magnitude: a random bit length, then a random value of it.
    const int bits = static_cast<int>(rng() % 32) + 1;
    // The shift keeps the top bits of the draw and the OR sets the highest of them, so n has
    // exactly that length and is never 0: 5 bits give 16 to 31.
    const std::uint32_t n = static_cast<std::uint32_t>(rng() >> (64 - bits)) | 1u << (bits - 1);
    const auto v = static_cast<std::uint32_t>(rng());
    ASSERT_EQ(RemainderBy(v, n, ReciprocalOf(n)), v % n) << v << " % " << n;
  }
}

TEST(RandBelow, MatchesRandDrawForDraw) {
  for (const std::int32_t n : {1, 2, 3, 20, 30001, 30003, 1000025, 3800002, INT32_MAX}) {
    SeedStream(77);
    std::vector<std::int32_t> plain;
    for (int i = 0; i < 20000; ++i) plain.push_back(Rand(n));
    SeedStream(77);
    const std::uint64_t r = ReciprocalOf(static_cast<std::uint32_t>(n));
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(RandBelow(n, r), plain[i]) << "n " << n << " call " << i;
    // Only the second run counts, since the stream was seeded again after the first: 20000 calls
    // of two draws each.
    ExpectDrawsSinceSeed(77, 40000);
  }
}

// Builder results and draw counts on a stream freshly seeded with 5. Each builder is
// handed a named string, which it must leave as it was: the builders take copies.
struct BuilderCase {
  const char* what;
  std::function<std::string(std::string&)> build;
  std::string argument;
  std::string expected;
  // GenR takes two draws a letter, 20 for ten, and Noise four a change (two for the place, two for
  // the letter), 12 for three. GenMul takes none, nor do counts of zero or less, so Noise(0,
  // empty) needs no place in an empty string.
  long long draws;
};

TEST(Builders, CheckValuesAndDrawCounts) {
  const std::string x10(10, 'x');
  const BuilderCase cases[] = {
      {"GenMul(3, ab)", [](std::string& s) { return GenMul(3, s); }, "ab", "ababab", 0},
      {"GenMul(1, kaka)", [](std::string& s) { return GenMul(1, s); }, "kaka", "kaka", 0},
      {"GenMul(0, ab)", [](std::string& s) { return GenMul(0, s); }, "ab", "", 0},
      {"GenMul(-4, ab)", [](std::string& s) { return GenMul(-4, s); }, "ab", "", 0},
      {"GenMul(5, empty)", [](std::string& s) { return GenMul(5, s); }, "", "", 0},
      {"GenR(10, ab)", [](std::string& s) { return GenR(10, s); }, "ab", "aaabaaaaaa", 20},
      {"GenR(0, ab)", [](std::string& s) { return GenR(0, s); }, "ab", "", 0},
      {"GenR(-3, ab)", [](std::string& s) { return GenR(-3, s); }, "ab", "", 0},
      {"GenR(7, z)", [](std::string& s) { return GenR(7, s); }, "z", "zzzzzzz", 14},
      {"Noise(1, xxxx)", [](std::string& s) { return Noise(1, s); }, "xxxx", "xxkx", 4},
      {"Noise(3, x*10)", [](std::string& s) { return Noise(3, s); }, x10, "xxxxjxxxcx", 12},
      {"Noise(0, abc)", [](std::string& s) { return Noise(0, s); }, "abc", "abc", 0},
      {"Noise(0, empty)", [](std::string& s) { return Noise(0, s); }, "", "", 0},
      {"Noise(-2, abc)", [](std::string& s) { return Noise(-2, s); }, "abc", "abc", 0},
  };
  for (const BuilderCase& c : cases) {
    SCOPED_TRACE(c.what);
    SeedStream(5);
    std::string argument = c.argument;
    EXPECT_EQ(c.build(argument), c.expected);
    EXPECT_EQ(argument, c.argument) << "the builder changed its argument";
    ExpectDrawsSinceSeed(5, c.draws);
  }
}

TEST(GenR, OneLetterAlphabetStillDrawsForEveryLetter) {
  SeedStream(5);
  EXPECT_EQ(GenR(1000000, "z"), std::string(1000000, 'z'));
  ExpectDrawsSinceSeed(5, 2000000);
}

TEST(GenR, UsesOnlyAlphabetLettersAndReachesAllOfThem) {
  SeedStream(5);
  const std::string s = GenR(100000, "abc");
  for (const char c : {'a', 'b', 'c'}) EXPECT_NE(s.find(c), std::string::npos) << c;
  EXPECT_EQ(s.find_first_not_of("abc"), std::string::npos);
}

TEST(Noise, WritesOnlyLettersUpToT) {
  SeedStream(5);
  // The base letter z lies outside a to t, so every write shows; 100000 writes over 1000 places
  // leave enough of them to find all twenty letters below.
  const std::string s = Noise(100000, std::string(1000, 'z'));
  ASSERT_EQ(s.size(), 1000u);
  std::string seen;
  for (const char c : s)
    if (c != 'z') seen += c;
  EXPECT_EQ(seen.find_first_not_of("abcdefghijklmnopqrst"), std::string::npos);
  for (char c = 'a'; c <= 't'; ++c) EXPECT_NE(seen.find(c), std::string::npos) << c;
  ExpectDrawsSinceSeed(5, 400000);
}

TEST(Noise, AgreesWithPlainRandLoop) {
  // The plain form of Noise: position first, then letter, through Rand.
  SeedStream(9);
  std::string plain(5000, 'u');
  for (int i = 0; i < 3000; ++i) {
    // The place has to be drawn in a statement of its own: since C++17 an assignment evaluates its
    // right side first, so in one statement the letter would take the earlier draws.
    const std::int32_t p = Rand(static_cast<std::int32_t>(plain.size()));
    plain.at(static_cast<std::size_t>(p)) = static_cast<char>('a' + Rand(20));
  }
  SeedStream(9);
  EXPECT_EQ(Noise(3000, std::string(5000, 'u')), plain);
}

TEST(GenR, AgreesWithPlainRandLoop) {
  // The 303 places hold a 300 times, then f, i and s once each, so GenR must index places, not
  // distinct letters: 299 gives a, 300 gives f.
  const std::string alphabet = std::string(300, 'a') + "fis";
  SeedStream(11);
  std::string plain;
  for (int i = 0; i < 50000; ++i) plain += alphabet[Rand(static_cast<std::int32_t>(alphabet.size()))];
  SeedStream(11);
  EXPECT_EQ(GenR(50000, alphabet), plain);
}

}  // namespace
