// The product tree against FLINT's product of linear factors, the independent
// reference, at moduli of every width and sizes from 1 to a few thousand, for every
// transform kernel, and near 10^6 with the fastest.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/tree.hpp"
#include "tests/testing/flint_sums.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/product_inputs.hpp"

namespace {

using solver::cpu::IsaLevel;
using test_support::FlintSums;
using Words = std::vector<std::uint64_t>;

// Each test of ProductAgainstFlint runs for every transform kernel.
class ProductAgainstFlint : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, ProductAgainstFlint, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

const std::uint64_t kModuli[] = {
    2,
    3,
    4,
    1 << 10,
    1 << 20,
    97,
    998'244'353,
    1'000'000'007,
    (1ull << 31) - 1,
    (1ull << 31) + 1,
    (1ull << 32) - 1,
    (1ull << 32) + 1,
    (1ull << 40) - 87,
    (1ull << 62) - 57,
    kTop - 1,
    kTop,
    1'000'000'006,              // composite, even
    999'999'999'999,            // 3^3 * 7 * 11 * 13 * 37 * 101 * 9901
    4'611'686'014'132'420'609,  // (2^31 - 1)^2
    3 * (1ull << 30) + 1,       // prime with 2-adic order 30 but above 2^31
};

TEST_P(ProductAgainstFlint, EveryModulusAndSmallSizes) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(31);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 40; ++n) sizes.push_back(n);
  for (const std::size_t n : {63u, 64u, 65u, 255u, 256u, 257u, 1000u, 2047u, 2049u, 3001u}) sizes.push_back(n);
  for (const std::uint64_t p : kModuli) {
    for (const std::size_t n : sizes) {
      const Words x = test_support::RandomResidues(n, p, rng);
      Words e = x;
      solver::ProductTreeSums(e, p, kernel);
      ASSERT_EQ(e, FlintSums(x, p)) << "p = " << p << ", n = " << n;
    }
  }
}

// Trees modulo 2^40 - 87 whose top product (of 1,024 values and the rest) has a
// smaller child of 558 to 561 values, so three primes or four at the top, every value
// p - 1 or random.
TEST_P(ProductAgainstFlint, WhereThePrimeCountChanges) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(33);
  const std::uint64_t p = (1ull << 40) - 87;
  for (const std::size_t n : {1582u, 1583u, 1584u, 1585u}) {
    for (const bool largest : {true, false}) {
      const Words x = largest ? Words(n, p - 1) : test_support::RandomResidues(n, p, rng);
      Words e = x;
      solver::ProductTreeSums(e, p, kernel);
      ASSERT_EQ(e, FlintSums(x, p)) << "n = " << n << (largest ? ", every value p - 1" : ", random values");
    }
  }
}

// Trees modulo 2^55 - 55, whose products of a smaller child of up to 229 values take four
// primes within the explicit CRT's margin (2 a (p - 1)^2 < Q), up to 459 four past it
// (the pairs of digits) and more five: sizes whose top products' smaller children lie
// on each side of 229 and 459, every value p - 1 or random.
TEST_P(ProductAgainstFlint, WhereTheExplicitCrtsMarginEnds) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(36);
  const std::uint64_t p = (1ull << 55) - 55;
  for (const std::size_t n : {485u, 486u, 512u, 741u, 742u, 971u, 972u, 1024u, 1253u, 1254u, 1483u, 1484u, 2100u}) {
    for (const bool largest : {true, false}) {
      const Words x = largest ? Words(n, p - 1) : test_support::RandomResidues(n, p, rng);
      Words e = x;
      solver::ProductTreeSums(e, p, kernel);
      ASSERT_EQ(e, FlintSums(x, p)) << "n = " << n << (largest ? ", every value p - 1" : ", random values");
    }
  }
}

// Sizes whose binary digits cut the tree in many ways (2^k - 1: a digit at every
// level; 2^k + 1 and 2^k + 17: a short operand beside a long one, in pieces; sums of
// several powers of two, with and without leaves' remainders), modulo p itself, three
// and five CRT primes, and with transforms capped at 2^7 and 2^10 points, where the
// longest products take pieces, blocks or the CRT primes.
TEST_P(ProductAgainstFlint, SizesOfManyBinaryDigits) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(34);
  std::vector<std::size_t> sizes;
  for (const int k : {6, 9, 12}) {
    const std::size_t power = std::size_t{1} << k;
    sizes.insert(sizes.end(), {power - 1, power, power + 1, power + 17, 3 * power, 3 * power + 5});
  }
  sizes.insert(sizes.end(), {(1u << 12) + (1u << 9) + (1u << 4) + 3, (1u << 13) + (1u << 5), 5 * (1u << 10) + 7,
                             (1u << 13) - 300, 10'000});
  for (const std::uint64_t p : {998'244'353ull, 1'000'000'007ull, (1ull << 62) - 57}) {
    for (const int log_max : {30, 7, 10}) {
      for (const std::size_t n : sizes) {
        const Words x = test_support::RandomResidues(n, p, rng);
        Words e = x;
        solver::ProductTreeSums(e, p, kernel, log_max);
        ASSERT_EQ(e, FlintSums(x, p)) << "p = " << p << ", log_max = " << log_max << ", n = " << n;
      }
    }
  }
}

// Trees one after another, each modulus class in turn and then again, with sizes whose
// longest transforms are of 2^16 points (65,537 values: the longest tables kept for
// later trees), of 2^17 (65,538: the tree's own) and short (300 values, twice), so that
// a tree meets the tables an earlier one left, of the same modulus and length (the
// CRT primes' and, for the transform primes 65,537 and 998,244,353, p's own), of other
// lengths and of other moduli; 7,681 reaches the CRT primes past its own short
// transforms.
TEST_P(ProductAgainstFlint, TreesAfterTreesOfOtherModuli) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(35);
  const std::uint64_t moduli[] = {
      97, 7681, 65'537, 998'244'353, 1'000'000'007, (1ull << 40) - 87, (1ull << 48) + 1, (1ull << 62) - 57, kTop};
  for (int round = 0; round < 2; ++round) {
    for (const std::uint64_t p : moduli) {
      for (const std::size_t n : {65'537u, 65'538u, 300u, 300u}) {
        const Words x = test_support::RandomResidues(n, p, rng);
        Words e = x;
        solver::ProductTreeSums(e, p, kernel);
        ASSERT_EQ(e, FlintSums(x, p)) << "round " << round << ", p = " << p << ", n = " << n;
      }
    }
  }
}

// Sizes just past a power of two 2^k, where the top product takes pieces and the tree's
// tables are made for its longest transform, 2^k, rather than for 2^(k+1): a short child
// of 1, 2^k / 4 and 2^(k-1) values (pieces), and of 2^(k-1) + 1 (whole, 2^(k+1)
// points); modulo p itself (998,244,353, and 7,681 past its own transforms), three and
// five CRT primes, whole and with transforms capped at 2^10 points; each tree after one
// of another length, so that tables kept for one length meet trees of another.
TEST_P(ProductAgainstFlint, TopProductsInPiecesJustPastAPowerOfTwo) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(37);
  for (const std::uint64_t p : {998'244'353ull, 7681ull, 1'000'000'007ull, (1ull << 62) - 57}) {
    for (const int log_max : {30, 10}) {
      for (const int k : {11, 13}) {
        const std::size_t power = std::size_t{1} << k;
        for (const std::size_t rest : {std::size_t{1}, power / 4, power / 2, power / 2 + 1}) {
          const Words x = test_support::RandomResidues(power + rest, p, rng);
          Words e = x;
          solver::ProductTreeSums(e, p, kernel, log_max);
          ASSERT_EQ(e, FlintSums(x, p)) << "p = " << p << ", log_max = " << log_max << ", n = " << power + rest;
        }
      }
    }
  }
}

// Trees whose scratch is just below and from 1 MiB on, where it is taken in whole huge
// pages (10^9 + 7: 65,536 and 65,537 values on three primes), each size after one of
// another modulus, so that a tree's block may be one that an earlier tree wrote and
// freed: modulo 7,681 (its own transforms, then two primes), 10^9 + 7, 2^40 - 87 and
// 2^62 - 57.
TEST(ProductAgainstFlint, ScratchOnBothSidesOfHugePages) {
  std::mt19937_64 rng(36);
  for (const std::size_t n : {32'768u, 32'769u, 50'000u, 65'536u, 65'537u, 70'000u}) {
    for (const std::uint64_t p : {7681ull, 1'000'000'007ull, (1ull << 40) - 87, (1ull << 62) - 57}) {
      const Words x = test_support::RandomResidues(n, p, rng);
      Words e = x;
      solver::ProductTreeSums(e, p, solver::cpu::ThisCpuLevel());
      ASSERT_TRUE(e == FlintSums(x, p)) << "p = " << p << ", n = " << n;
    }
  }
}

// Near 10^6 values: the direct transform modulo 998,244,353 and three primes for
// 10^9 + 7 at a size just above a power of two.
TEST(ProductAgainstFlint, NearAMillionValues) {
  std::mt19937_64 rng(32);
  for (const auto& [p, n] :
       {std::pair{998'244'353ull, std::size_t{1'000'000}}, {1'000'000'007ull, std::size_t{(1 << 20) + 3}}}) {
    const Words x = test_support::RandomResidues(n, p, rng);
    Words e = x;
    solver::ProductTreeSums(e, p, solver::cpu::ThisCpuLevel());
    EXPECT_TRUE(e == FlintSums(x, p)) << "p = " << p << ", n = " << n;
  }
}

}  // namespace
