#include "solver/product/tree/tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "solver/product/transform/ntt.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/plain_sums.hpp"

namespace {

using solver::cpu::IsaLevel;

// Each test of ProductTree runs for every transform kernel, against plain sums; each
// of VectorProductTree for each vector kernel, against the portable one.
class ProductTree : public test_support::LevelParamTest {};
class VectorProductTree : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, ProductTree, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());
INSTANTIATE_TEST_SUITE_P(Kernels, VectorProductTree, testing::ValuesIn(test_support::kVectorLevels),
                         test_support::LevelParamName());

using test_support::PlainSums;

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;

// Every value p - 1: the coefficients of the products are the largest the CRT bound
// allows for their size, C(n, k) (p - 1)^k before reduction; with p = 2^63 and
// 2^62 - 57 they need every prime the bound counts. Transform lengths capped small
// reach the blocks.
TEST_P(ProductTree, LargestCoefficientsAndBlocks) {
  const IsaLevel kernel = GetParam();
  for (const std::uint64_t p : std::vector<std::uint64_t>{std::uint64_t{1} << 63, (std::uint64_t{1} << 62) - 57,
                                                          1'000'000'007ull, 998'244'353ull, 3ull}) {
    for (const std::size_t n : {17u, 33u, 100u, 257u, 700u}) {
      for (const int log_max : {30, 3, 5}) {
        std::vector<std::uint64_t> x(n, p - 1);
        const auto expected = PlainSums(x, p);
        solver::ProductTreeSums(x, p, kernel, log_max);
        ASSERT_EQ(x, expected) << "p = " << p << ", n = " << n << ", log_max = " << log_max;
      }
    }
  }
}

// Zeros are factors of 1, left out of the tree: values with none, an eighth, half and
// all of them 0, in front or spread, or with one value other than 0, first or last; and
// above 2^62 every value past the first two 0 (the product path's bound there); against
// the plain sums.
TEST_P(ProductTree, ZerosAnywhere) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(12);
  for (const std::uint64_t p : std::vector<std::uint64_t>{97, 998'244'353, 1'000'000'007, (1ull << 62) - 57, kTopBit}) {
    for (const std::size_t n : {1u, 2u, 3u, 17u, 65u, 300u, 1000u}) {
      for (const int zeros : {0, 8, 2, 1}) {  // one value in `zeros` is 0 (0: none, 1: all)
        for (const bool spread : {true, false}) {
          std::vector<std::uint64_t> x(n);
          for (std::size_t i = 0; i < n; ++i) {
            const bool zero = zeros != 0 && (spread ? rng() % zeros == 0 : i < n / zeros);
            x[i] = zero ? 0 : 1 + rng() % (p - 1);
          }
          std::vector<std::uint64_t> e = x;
          solver::ProductTreeSums(e, p, kernel);
          ASSERT_EQ(e, PlainSums(x, p)) << "p = " << p << ", n = " << n << ", zeros 1 in " << zeros;
        }
      }
      std::vector<std::uint64_t> x(n, 0), last(n, 0);  // one value other than 0, first and last
      x[0] = p - 1;
      last[n - 1] = p / 2;
      for (const auto& values : {x, last}) {
        std::vector<std::uint64_t> e = values;
        solver::ProductTreeSums(e, p, kernel);
        ASSERT_EQ(e, PlainSums(values, p)) << "p = " << p << ", n = " << n << ", one value other than 0";
      }
    }
  }
  for (const std::uint64_t p : std::vector<std::uint64_t>{(1ull << 62) + 135, kTopBit}) {
    for (const std::size_t n : {2u, 3u, 64u, 5000u}) {
      std::vector<std::uint64_t> x(n, 0);
      x[0] = p - 1;
      x[1] = rng() % p;
      std::vector<std::uint64_t> e = x;
      solver::ProductTreeSums(e, p, kernel);
      ASSERT_EQ(e, PlainSums(x, p)) << "p = " << p << ", n = " << n << ", the first two values alone";
    }
  }
}

// Every size up to 300, so every shape of the tree's products, on the direct path
// (998,244,353) and on three and five primes, against the plain sums.
TEST_P(ProductTree, EverySizeUpToThreeHundred) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(10);
  for (const std::uint64_t p : std::vector<std::uint64_t>{998'244'353, 1'000'000'007, std::uint64_t{1} << 63}) {
    std::vector<std::uint64_t> x;
    for (std::size_t n = 1; n <= 300; ++n) {
      x.push_back(rng() % 8 == 0 ? 0 : rng() % p);
      std::vector<std::uint64_t> e = x;
      solver::ProductTreeSums(e, p, kernel);
      ASSERT_EQ(e, PlainSums(x, p)) << "p = " << p << ", n = " << n;
    }
  }
}

// The schoolbook nodes (of up to 64 values modulo these p, from 2^57 on) on both sides
// of the widest modulus whose sums of 16 products are reduced once,
// floor((2^64 - 1) / 17), past which they are kept in three words, and at 2^60 + 1 and
// 2^63; against the plain sums, with p - 1 (the largest products) mixed in.
TEST_P(ProductTree, SchoolbookSumsOnBothSidesOfOneReduction) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(16);
  const std::uint64_t once = ~std::uint64_t{0} / 17;
  for (const std::uint64_t p : {once, once + 1, (std::uint64_t{1} << 60) + 1, std::uint64_t{1} << 63}) {
    for (const std::size_t n : {17u, 24u, 32u, 33u, 64u, 65u, 100u, 200u}) {
      std::vector<std::uint64_t> x(n);
      for (auto& v : x) v = rng() % 3 == 0 ? p - 1 : rng() % p;
      std::vector<std::uint64_t> e = x;
      solver::ProductTreeSums(e, p, kernel);
      ASSERT_EQ(e, PlainSums(x, p)) << "p = " << p << ", n = " << n;
    }
  }
}

// Modulo a prime whose own transforms are short, sizes on both sides of each switch:
// 7681 = 15 * 2^9 + 1 and 998,244,353 capped at 2^6 and 2^8 points take p itself for
// the products of at most 16 times the longest transform's length (pieces, then blocks
// of two to 32 per operand above it), and the CRT primes for the top products beyond.
TEST_P(ProductTree, WhereTheDirectPrimeEnds) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(11);
  const struct {
    std::uint64_t p;
    int log_max;
  } primes[] = {{7681, 30}, {998'244'353, 6}, {998'244'353, 8}};
  for (const auto& [p, log_max] : primes) {
    const std::size_t longest = std::size_t{1} << std::min(log_max, std::countr_zero(p - 1));
    for (const std::size_t n : {longest - 1, longest + 2, longest + 40, 2 * longest + 1, 2 * longest + 2, 3 * longest,
                                4 * longest + 1, 4 * longest + 2, 6 * longest + 5, 8 * longest + 2, 9 * longest,
                                16 * longest + 1, 16 * longest + 2, 17 * longest, 20 * longest + 3}) {
      std::vector<std::uint64_t> x(n);
      for (auto& v : x) v = rng() % 4 == 0 ? p - 1 : rng() % p;
      std::vector<std::uint64_t> e = x;
      solver::ProductTreeSums(e, p, kernel, log_max);
      ASSERT_EQ(e, PlainSums(x, p)) << "p = " << p << ", log_max = " << log_max << ", n = " << n;
    }
  }
}

// Whole trees of 5,000 values, modulo p itself and three to five CRT primes, equal
// the portable kernel's.
TEST_P(VectorProductTree, MatchesThePortableOne) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(11);
  for (const std::uint64_t p : std::vector<std::uint64_t>{998'244'353, 1'000'000'007, (1ull << 40) - 87, 1ull << 63}) {
    std::vector<std::uint64_t> x(5000);
    for (auto& v : x) v = rng() % p;
    std::vector<std::uint64_t> e = x;
    solver::ProductTreeSums(x, p, IsaLevel::kPortable);
    solver::ProductTreeSums(e, p, kernel);
    ASSERT_TRUE(x == e) << "p = " << p;
  }
}

// Whole trees modulo each of moduli by kernel equal the portable kernel's: sizes past the
// schoolbook nodes, n off powers of two, values uniform with p - 1 mixed in.
void ExpectTreesMatchThePortableOnes(IsaLevel kernel, const std::vector<std::uint64_t>& moduli, unsigned seed) {
  std::mt19937_64 rng(seed);
  for (const std::uint64_t p : moduli) {
    for (const std::size_t n : {33u, 67u, 300u, 1025u, 4099u}) {
      std::vector<std::uint64_t> x(n);
      for (auto& v : x) v = rng() % 4 == 0 ? p - 1 : rng() % p;
      std::vector<std::uint64_t> e = x;
      solver::ProductTreeSums(x, p, IsaLevel::kPortable);
      solver::ProductTreeSums(e, p, kernel);
      ASSERT_TRUE(x == e) << "p = " << p << ", n = " << n;
    }
  }
}

// Moduli whose products take the node's step in double lanes (even below 2^31, or from
// 2^31 to 2^50) and, for 2^50, the one from pairs of digits.
TEST_P(VectorProductTree, WideModuliMatchThePortableOne) {
  ExpectTreesMatchThePortableOnes(GetParam(),
                                  {(1ull << 31) - 2, 1ull << 31, (1ull << 31) + 11, (1ull << 40) - 87, 1ull << 40,
                                   (1ull << 50) - 27, (1ull << 50) - 1, 1ull << 50},
                                  13);
}

// Moduli from 2^50 on, whose products take the node's step from pairs of digits and,
// above 2^60, the schoolbook nodes' sums in three words; AVX2 alone.
TEST_P(VectorProductTree, ModuliFrom2To50MatchThePortableOne) {
  ExpectTreesMatchThePortableOnes(GetParam(),
                                  {(1ull << 50) + 1, (1ull << 55) - 55, (1ull << 60) + 1, (1ull << 61) - 1,
                                   (1ull << 62) - 57, (1ull << 63) - 25, 1ull << 63},
                                  15);
}

// Odd moduli below 2^31 whose products go by the CRT primes, the node's step from one to
// four primes' digits' residues (CombineRow).
TEST_P(VectorProductTree, OddModuliBelow2To31MatchThePortableOne) {
  ExpectTreesMatchThePortableOnes(GetParam(), {3, 1'000'003, 1'000'000'007, (1ull << 31) - 1}, 14);
}

// Transforms capped at 2^2 to 2^6 points, so that the top products take tens to
// hundreds of blocks per operand (BivariateConvolution, columns of up to 2,048 rows):
// modulo 10^9 + 7 and 2^63 on the CRT primes, and 998,244,353 and 7681 (2^9 points at
// most) on p itself up to 16 times the longest transform, the CRT primes above it.
TEST_P(ProductTree, ManyBlocks) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(12);
  for (const std::uint64_t p : std::vector<std::uint64_t>{1'000'000'007, std::uint64_t{1} << 63, 998'244'353, 7681}) {
    for (const int log_max : {2, 4, 6}) {
      for (const std::size_t n : {100u, 513u, 1000u, 2100u}) {
        std::vector<std::uint64_t> x(n);
        for (auto& v : x) v = rng() % 4 == 0 ? p - 1 : rng() % p;
        std::vector<std::uint64_t> e = x;
        solver::ProductTreeSums(e, p, kernel, log_max);
        ASSERT_EQ(e, PlainSums(x, p)) << "p = " << p << ", log_max = " << log_max << ", n = " << n;
      }
    }
  }
}

// The tables and CRT constants a tree keeps for its thread's last modulus serve the trees
// after it, and no word an earlier case left in memory the C library hands out again
// reaches the answers: cases one after another on one thread, moduli of every class
// alternating and repeated (small transform primes, a transform prime, two and three
// CRT primes, four and five, above 2^62), a large case, then small ones, then large
// again, some with transforms capped short to reach the pieces and blocks. The values
// of a case are every one p - 1 (the largest products), every one 1 (the binomials,
// which any stale word read where a product needs zeros would spoil) or uniform;
// against the plain sums.
TEST_P(ProductTree, CasesOneAfterAnother) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(14);
  const std::uint64_t moduli[] = {7681,          998'244'353,       7681, 1'000'000'007,     12'289,
                                  40'961,        (1ull << 40) - 87, 7681, (1ull << 62) - 57, 1ull << 63,
                                  1'000'000'007, 998'244'353};
  const struct {
    std::size_t n;
    int log_max;
  } sizes[] = {{2500, 30}, {40, 30}, {700, 30}, {300, 5}, {2500, 6}, {129, 30}, {2500, 30}};
  // The same modulus case after case, too: a tree of more primes after one of fewer.
  const struct {
    std::uint64_t p;
    std::size_t n;
  } repeated[] = {{1'000'000'007, 300},     {1'000'000'007, 2500},     {1'000'000'007, 40},      {1'000'000'007, 2500},
                  {(1ull << 50) - 27, 100}, {(1ull << 50) - 27, 1500}, {(1ull << 50) - 27, 1500}};
  for (const auto& [p, n] : repeated) {
    std::vector<std::uint64_t> x(n);
    for (auto& v : x) v = rng() % 2 == 0 ? p - 1 : rng() % p;
    std::vector<std::uint64_t> e = x;
    solver::ProductTreeSums(e, p, kernel);
    ASSERT_EQ(e, PlainSums(x, p)) << "p = " << p << ", n = " << n;
  }
  for (const auto& [n, log_max] : sizes) {
    for (const std::uint64_t p : moduli) {
      // Above 2^62 the product path leaves every value past the first two 0 (the tree is
      // O(n) there); the plain sums of the others are quadratic too, so fewer values.
      const std::size_t count = p > (1ull << 62) ? std::min<std::size_t>(n, 300) : n;
      std::vector<std::uint64_t> x(count);
      const auto kind = rng() % 3;  // p - 1, ones, uniform
      for (auto& v : x) v = kind == 0 ? p - 1 : kind == 1 ? 1 : rng() % p;
      std::vector<std::uint64_t> e = x;
      solver::ProductTreeSums(e, p, kernel, log_max);
      ASSERT_EQ(e, PlainSums(x, p)) << "p = " << p << ", n = " << count << ", log_max = " << log_max;
    }
  }
}

// Whole trees whose leaves take the double lanes (the fma level, for p even or from 2^31
// up, below 2^50) equal the portable level's: sizes of one leaf, about
// a group of four leaves and past it, and longer ones whose first leaf is short; values
// uniform or each 0 or p - 1 with probability 1/4 each.
class DoubleLaneTree : public test_support::LevelTest<IsaLevel::kFma> {};

TEST_F(DoubleLaneTree, MatchesThePortableOne) {
  std::mt19937_64 rng(13);
  for (const std::uint64_t p :
       std::vector<std::uint64_t>{2, 1ull << 30, 1ull << 31, (1ull << 32) + 15, (1ull << 40) - 87, 1ull << 40,
                                  (1ull << 48) + 1, (1ull << 50) - 27, (1ull << 50) - 1}) {
    for (const std::size_t n : {1u, 63u, 64u, 65u, 255u, 256u, 257u, 300u, 1000u, 5000u}) {
      for (const bool edges : {false, true}) {
        std::vector<std::uint64_t> x(n);
        for (auto& v : x) {
          const std::uint64_t r = rng() % 4;
          v = edges && r == 0 ? 0 : edges && r == 1 ? p - 1 : rng() % p;
        }
        std::vector<std::uint64_t> e = x;
        solver::ProductTreeSums(x, p, IsaLevel::kPortable);
        solver::ProductTreeSums(e, p, kTestLevel);
        ASSERT_TRUE(x == e) << "p = " << p << ", n = " << n << ", edges = " << edges;
      }
    }
  }
}

}  // namespace
