/*
 * Checks the word-sized modular routines against remainders the compiler takes in 128 bits or by
 * plain %. Each test makes a modulus's constants once, then runs 20,000 inputs through them, the
 * first few at the ends of the ranges and the rest random. The generators have fixed seeds, so a
 * failure repeats on the next run.
 */
#include "solver/product/arithmetic/word_modulus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(WordModulus, MulAddModMatchesA128BitRemainder) {
  using U = unsigned __int128;
  std::mt19937_64 rng(8);
  const std::uint64_t top = std::uint64_t{1} << 63;
  for (const std::uint64_t p : std::vector<std::uint64_t>{2ull, 3ull, 4ull, 97ull, 998'244'353ull, 1'000'000'007ull,
                                                          (1ull << 31) - 1, (1ull << 32) + 1, (1ull << 40) - 87,
                                                          (1ull << 62) - 57, top - 1, top, 6'000'000'000ull}) {
    const solver::WordModulus m = solver::MakeWordModulus(p);
    for (int i = 0; i < 20'000; ++i) {
      // Both factors stay below p, while c may be any word. With p = 2^63 and i = 0 the sum is
      // (2^63 - 1)^2 + 2^64 - 1 = 2^126, so the reference cannot overflow.
      const std::uint64_t a = i < 4 ? p - 1 - i % 2 : rng() % p, b = i < 4 ? p - 1 : rng() % p;
      const std::uint64_t c = i % 3 == 0 ? ~std::uint64_t{0} - i : rng();
      ASSERT_EQ(solver::MulAddMod(a, b, c, m), static_cast<std::uint64_t>((U{a} * b + c) % p))
          << p << ": " << a << " * " << b << " + " << c;
    }
  }
}

// DivideNormalized's quotient and remainder, RemNormalized (its own branch-free
// steps) and MakeShoupFactor's w' against 128-bit division, and
// MulShoupLazy in [0, 2p) congruent to x w: the ends of the ranges, then uniform values.
TEST(WordModulus, ShoupProductsMatchA128BitRemainder) {
  using U = unsigned __int128;
  std::mt19937_64 rng(10);
  const std::uint64_t top = std::uint64_t{1} << 63, ones = ~std::uint64_t{0};
  for (const std::uint64_t p :
       std::vector<std::uint64_t>{2ull, 3ull, 4ull, 97ull, 998'244'353ull, (1ull << 32) - 1, (1ull << 32) + 15,
                                  (1ull << 40) - 87, (1ull << 50) - 27, (1ull << 62) - 57, top - 1, top}) {
    const solver::WordModulus m = solver::MakeWordModulus(p);
    for (int i = 0; i < 20'000; ++i) {
      // The high word is kept below d so that the quotient fits in one word. At i = 0, u = d 2^64
      // - 1, which gives the largest quotient, 2^64 - 1, and the largest remainder, d - 1.
      const U u = (U{i < 2 ? m.d - 1 - i : rng() % m.d} << 64) | (i < 4 ? ones - i % 2 : rng());
      const solver::QuotientAndRemainder qr = solver::DivideNormalized(u, m);
      ASSERT_EQ(qr.quotient, static_cast<std::uint64_t>(u / m.d)) << p;
      ASSERT_EQ(qr.remainder, static_cast<std::uint64_t>(u % m.d)) << p;
      ASSERT_EQ(solver::RemNormalized(u, m), qr.remainder) << p;
      // w < p keeps floor(w 2^64 / p) within a word; x needs no such bound.
      const std::uint64_t w = i < 3 ? p - 1 - i % 2 : i == 3 ? 0 : rng() % p;
      const std::uint64_t x = i < 6 ? ones - i % 3 : i == 6 ? 0 : rng();
      const solver::ShoupFactor f = solver::MakeShoupFactor(w, m);
      ASSERT_EQ(f.w_quotient, static_cast<std::uint64_t>((U{w} << 64) / p)) << p << ": " << w;
      const std::uint64_t r = solver::MulShoupLazy(x, f, p);
      // Widened because 2p is 2^64 for p = 2^63 and would wrap to 0 in a word.
      ASSERT_LT(r, 2 * U{p}) << p << ": " << x << " * " << w;
      ASSERT_EQ(r % p, static_cast<std::uint64_t>(U{x} * w % p)) << p << ": " << x << " * " << w;
    }
  }
}

TEST(RemWord, MatchesTheRemainder) {
  std::mt19937_64 rng(9);
  const std::uint64_t top = std::uint64_t{1} << 63, ones = ~std::uint64_t{0};
  for (const std::uint64_t p :
       std::vector<std::uint64_t>{1ull, 2ull, 3ull, 4ull, 97ull, 998'244'353ull, 1'000'000'007ull, (1ull << 31) - 1,
                                  (1ull << 32) - 1, (1ull << 32) + 1, (1ull << 40) - 87, top - 1, top}) {
    const solver::Barrett m = solver::MakeBarrett(p);
    // For p = 2^63, i = 3, 4, 5 give 2^63 + 1, 2^63 and 2^63 - 1, with remainders 1, 0 and p - 1.
    // Where p divides 2^64 - 1, as 3 does, i = 3 wraps to 0, still a valid input.
    for (int i = 0; i < 20'000; ++i) {
      // The ends of the range and the multiples of p beside them, then uniform words.
      const std::uint64_t x = i < 3 ? ones - i : i < 6 ? (ones / p) * p - (i - 4) : i == 6 ? 0 : rng();
      ASSERT_EQ(solver::RemWord(x, m), x % p) << p << ": " << x;
    }
  }
}

}  // namespace
