#include "solver/product/crt/crt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "solver/parallel/workers.hpp"
#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/combine.hpp"
#include "tests/testing/kernels.hpp"

namespace {

using solver::cpu::IsaLevel;
using U = unsigned __int128;

// Each test of CrtReconstruction runs for every transform kernel, against values
// built from their digits.
class CrtReconstruction : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, CrtReconstruction, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

TEST(CrtPrimeConstants, AreThoseOfTheCrtPrimesInOrder) {
  const std::span<const solver::NttPrime> primes = solver::CrtPrimeConstants();
  ASSERT_EQ(primes.size(), std::size(solver::kCrtPrimes));
  for (std::size_t i = 0; i < primes.size(); ++i) {
    EXPECT_EQ(primes[i].q, solver::kCrtPrimes[i]);
    EXPECT_EQ(primes[i].order, i == 0 ? 24 : 23) << primes[i].q;
    // The table made at compile time holds what MakeNttPrime gives at run time, and its
    // root has order exactly 2^order: its 2^(order-1)-th power is -1.
    const solver::NttPrime made = solver::MakeNttPrime(primes[i].q);
    EXPECT_EQ(primes[i].q_inv_neg, made.q_inv_neg) << primes[i].q;
    EXPECT_EQ(primes[i].r_mod, made.r_mod) << primes[i].q;
    EXPECT_EQ(primes[i].r2_mod, made.r2_mod) << primes[i].q;
    EXPECT_EQ(primes[i].unity_root, made.unity_root) << primes[i].q;
    std::uint64_t w = primes[i].unity_root;
    for (int j = 1; j < primes[i].order; ++j) w = w * w % primes[i].q;
    EXPECT_EQ(w, primes[i].q - 1u) << primes[i].q;
  }
  EXPECT_EQ(solver::CrtPrimeConstants().data(), primes.data()) << "found once";
}

// Where the count changes, the largest m for k primes being
// floor((q_0 ... q_(k-1) - 1) / (p - 1)^2): the lower levels of a tree modulo 2^40 - 87
// take three primes while their smaller child has at most 559 values, four above.
// (tests/solver/product/crt_flint.cpp checks the bound itself at every width.)
TEST(CrtPrimeCount, Table) {
  const struct {
    std::uint64_t m, p;
    std::size_t primes;
  } rows[] = {
      {1, 2, 1},
      {188'743'680, 3, 1},
      {188'743'681, 3, 2},
      {16, 1'000'000'007, 3},
      {676'461'284, 1'000'000'007, 3},
      {676'461'285, 1'000'000'007, 4},
      {559, (1ull << 40) - 87, 3},
      {560, (1ull << 40) - 87, 4},
      {1, kTop, 5},
      {4'524'007, kTop, 5},
      {4'524'008, kTop, 6},
      {(1ull << 51) - 1, kTop, 6},
  };
  for (const auto& row : rows) EXPECT_EQ(solver::CrtPrimeCount(row.m, row.p), row.primes) << row.m << ", " << row.p;
}

// v mod m for v = d_0 + q_0 d_1 + q_0 q_1 d_2 + ..., by Horner's rule from the top digit.
std::uint64_t ValueModulo(const std::vector<std::uint32_t>& digits, std::uint64_t m) {
  std::uint64_t value = 0;
  for (std::size_t j = digits.size(); j-- > 0;)
    value = static_cast<std::uint64_t>((U{value} * solver::kCrtPrimes[j] + digits[j]) % m);
  return value;
}

// The digits of the value v < q_0 ... q_(k-1) with v mod q_j = residues[j], plainly:
// d_j = (r_j - (d_0 + q_0 d_1 + ... + q_0 ... q_(j-2) d_(j-1))) / (q_0 ... q_(j-1)) mod q_j.
std::vector<std::uint32_t> DigitsOf(const std::vector<std::uint32_t>& residues) {
  std::vector<std::uint32_t> digits;
  for (std::size_t j = 0; j < residues.size(); ++j) {
    const std::uint64_t q = solver::kCrtPrimes[j];
    std::uint64_t product = 1;
    for (std::size_t t = 0; t < j; ++t) product = product * solver::kCrtPrimes[t] % q;
    std::uint64_t inverse = 1;  // product^(q - 2) mod q
    for (std::uint64_t e = q - 2, base = product; e > 0; e >>= 1, base = base * base % q)
      if (e & 1) inverse = inverse * base % q;
    const std::uint64_t below = ValueModulo(digits, q);
    digits.push_back(static_cast<std::uint32_t>((residues[j] + q - below) % q * inverse % q));
  }
  return digits;
}

// Values below q_0 ... q_(k-1) from their digits (0, 1, the top q_0 ... q_(k-1) - 1 and
// its neighbours, then uniform), given as residues, for every k up to six and moduli
// of each of the reconstruction's kinds: odd and below 2^31 (the digits' residues in
// the rows), sums of the digits' weights in a word (even p, p above 2^31 with few
// primes) and in 128 bits; rows of counts that leave the vector forms' last few lanes.
TEST_P(CrtReconstruction, GivesTheValuesModuloP) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(21);
  for (const std::uint64_t p :
       std::vector<std::uint64_t>{2, 3, 4, 97, 1 << 20, 998'244'353, 1'000'000'007, (1ull << 31) - 1, 1ull << 31,
                                  (1ull << 32) + 1, (1ull << 40) - 87, (1ull << 62) - 57, kTop - 1, kTop}) {
    for (std::size_t k = 1; k <= std::size(solver::kCrtPrimes); ++k) {
      const solver::CrtReconstruction crt(p, k);
      for (const std::size_t c : {1u, 7u, 16u, 33u, 100u}) {
        SCOPED_TRACE(testing::Message() << "p = " << p << ", " << k << " primes, " << c << " values");
        std::vector<std::uint32_t> rows(k * c);
        std::vector<std::uint64_t> expected(c);
        for (std::size_t i = 0; i < c; ++i) {
          std::vector<std::uint32_t> digits(k);
          for (std::size_t j = 0; j < k; ++j) {
            const std::uint32_t q = solver::kCrtPrimes[j];
            digits[j] = i == 0 ? 0 : i == 1 ? (j == 0) : i < 4 ? q - 1 - (j == 0 ? i - 2 : 0) : rng() % q;
          }
          expected[i] = ValueModulo(digits, p);
          for (std::size_t j = 0; j < k; ++j)
            rows[j * c + i] = static_cast<std::uint32_t>(ValueModulo(digits, solver::kCrtPrimes[j]));
        }
        int calls = 0;
        crt.Reconstruct(kernel, k, rows, c, [&](auto residue) {
          ++calls;
          for (std::size_t i = 0; i < c; ++i) ASSERT_EQ(residue(i), expected[i]) << "value " << i;
        });
        EXPECT_EQ(calls, 1);
      }
    }
  }
}

// The node's step from its product's residues, against the product's values found
// plainly (ValueModulo) and against Reconstruct's scalar residues fed to Combine, bit
// for bit, modulo each of moduli: k = 1 ... 6 primes; digits all q_t - 1 (the largest value), all 0, mixed per
// coefficient with uniform ones, uniform, and residues each q_t - 1 or 0 (the ends of
// the lazy sums); the children's words uniform or all p - 1; splits a = 1, a < n - a and
// a = n - a, n on and off multiples of four and eight. Where 2 a (p - 1)^2 < Q the values
// are below Q / 2, as CombineNode requires there (the explicit CRT's margin): a value v of
// the upper half is replaced by Q - 1 - v, whose digits are q_t - 1 - d_t and residues
// q_t - 1 - r_t, and a top digit that is still (q - 1) / 2 lowered by one. The rows are
// exactly k (n - 1) long, so that a read past them is caught by the sanitizers.
void ExpectCombineNodeMatches(IsaLevel kernel, std::span<const std::uint64_t> moduli) {
  std::vector<std::pair<std::size_t, std::size_t>> shapes;
  for (const std::size_t n :
       {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 12u, 13u, 15u, 16u, 17u, 23u, 24u, 25u, 31u, 40u, 41u, 65u, 100u, 257u})
    for (const std::size_t a : {std::size_t{1}, std::size_t{2}, std::size_t{3}, n / 2 - 1, (n - 1) / 2, n / 2})
      if (a >= 1 && 2 * a <= n && std::find(shapes.begin(), shapes.end(), std::pair(n, a)) == shapes.end())
        shapes.emplace_back(n, a);
  std::mt19937_64 rng(22);
  for (const std::uint64_t p : moduli) {
    const solver::WordModulus modulus = solver::MakeWordModulus(p);
    const solver::CrtReconstruction crt(p, std::size(solver::kCrtPrimes));
    for (std::size_t k = 1; k <= std::size(solver::kCrtPrimes); ++k) {
      for (const auto& shape : shapes) {
        const std::size_t n = shape.first, a = shape.second;  // not bound: clang 14 lambdas capture no binding
        for (int kind = 0; kind < 5; ++kind) {
          SCOPED_TRACE(testing::Message()
                       << "p = " << p << ", " << k << " primes, n = " << n << ", a = " << a << ", kind " << kind);
          const std::size_t c = n - 1;
          const bool below_half = solver::CrtPrimeCount(2 * a, p) <= k;
          const std::uint32_t half = (solver::kCrtPrimes[k - 1] - 1) / 2;
          std::vector<std::uint32_t> rows(k * c);
          std::vector<std::uint64_t> s(n), product(c);
          for (auto& word : s) word = kind == 1 ? p - 1 : rng() % p;
          for (std::size_t i = 0; i < c; ++i) {
            std::vector<std::uint32_t> digits(k), residues(k);
            for (std::size_t j = 0; j < k; ++j) {
              const std::uint32_t q = solver::kCrtPrimes[j];
              const int pick = kind == 3 ? static_cast<int>(rng() % 3) : kind;
              digits[j] = pick == 0 ? rng() % q : pick == 1 ? q - 1 : 0;
              residues[j] = rng() % 2 == 0 ? q - 1 : 0;
            }
            if (kind == 4) digits = DigitsOf(residues);
            bool lowered = false;
            if (below_half && digits[k - 1] >= half) {
              for (std::size_t j = 0; j < k; ++j) {
                digits[j] = solver::kCrtPrimes[j] - 1 - digits[j];
                residues[j] = solver::kCrtPrimes[j] - 1 - residues[j];
              }
              lowered = digits[k - 1] == half;
              if (lowered) --digits[k - 1];
            }
            product[i] = ValueModulo(digits, p);
            for (std::size_t j = 0; j < k; ++j)
              rows[j * c + i] = static_cast<std::uint32_t>(ValueModulo(digits, solver::kCrtPrimes[j]));
            for (std::size_t j = 0; kind == 4 && !lowered && j < k; ++j)
              ASSERT_EQ(rows[j * c + i], residues[j]) << "DigitsOf";
          }
          auto expected = s;
          solver::Combine(
              expected, a, [&product](std::size_t i) { return product[i]; }, modulus);
          auto reconstructed = s;
          auto scalar_rows = rows;
          crt.Reconstruct(IsaLevel::kPortable, k, scalar_rows, c,
                          [&](auto residue) { solver::Combine(reconstructed, a, residue, modulus); });
          ASSERT_EQ(reconstructed, expected);
          crt.CombineNode(kernel, k, rows, s, a);
          ASSERT_EQ(s, expected);
        }
      }
    }
  }
}

TEST_P(CrtReconstruction, CombineNodeMatchesCombineOfTheResidues) {
  // The digits' residues (odd below 2^31) and the scalar sums (2^50 and past), which any
  // kernel's CPU runs.
  constexpr std::uint64_t kModuli[] = {3, 1'000'000'007, (1ull << 31) - 1, 1ull << 50, kTop};
  ExpectCombineNodeMatches(GetParam(), kModuli);
}

TEST_P(CrtReconstruction, CombineNodeFromDigitPairsMatchesCombineOfTheResidues) {
  // Moduli from 2^50 on, whose words the vector kernels sum from pairs of digits in 128
  // bits: odd and even, just past 2^50, of 61 to 63 bits and the last below 2^63.
  constexpr std::uint64_t kModuli[] = {(1ull << 50) + 1, (1ull << 55) - 55, (1ull << 61) - 1, (1ull << 62) - 57,
                                       (1ull << 62) + 2, kTop - 25,         kTop - 1};
  ExpectCombineNodeMatches(GetParam(), kModuli);
}

TEST_P(CrtReconstruction, CombineNodeInDoubleLanesMatchesCombineOfTheResidues) {
  // Even moduli, and those from 2^31 to 2^50 (2^50 - 1 the widest), which the fma and
  // avx512 levels take in double lanes.
  const IsaLevel kernel = GetParam();
  constexpr std::uint64_t kModuli[] = {2,          1ull << 30,        (1ull << 31) - 2,
                                       1ull << 31, (1ull << 31) + 11, (1ull << 40) - 87,
                                       1ull << 40, (1ull << 50) - 27, (1ull << 50) - 1};
  ExpectCombineNodeMatches(kernel, kModuli);
}

// Rows of k primes' residues, k (n - 1) words, of values v < Q / 2 (the explicit CRT's
// margin) made from uniform digits, the top one below (q_(k-1) - 1) / 2: v < q_0 ...
// q_(k-2) (d_(k-1) + 1) <= Q / 2. The residues by Horner's rule in words (v mod q_j
// times q_t < 2^60).
std::vector<std::uint32_t> RowsBelowHalf(std::size_t k, std::size_t c, std::mt19937_64& rng) {
  std::vector<std::uint32_t> rows(k * c), digits(k);
  for (std::size_t i = 0; i < c; ++i) {
    for (std::size_t t = 0; t < k; ++t)
      digits[t] = static_cast<std::uint32_t>(rng() % (t + 1 < k ? solver::kCrtPrimes[t] : solver::kCrtPrimes[t] / 2));
    for (std::size_t j = 0; j < k; ++j) {
      std::uint64_t value = 0;
      for (std::size_t t = k; t-- > 0;) value = (value * solver::kCrtPrimes[t] + digits[t]) % solver::kCrtPrimes[j];
      rows[j * c + i] = static_cast<std::uint32_t>(value);
    }
  }
  return rows;
}

// CombineNodeOnThreads on 1, 2, 3 and 7 threads against CombineNode on one, every form:
// the values' residues (3, 998,244,353, 10^9 + 7), Garner's digits in double lanes
// (2^40 - 87), the explicit CRT and the digits' pairs (2^62 - 57, 2^63), each with the
// primes its smaller child takes and one more (the explicit CRT's margin held or not).
// Nodes whose splits give the threads ranges: a = n - a, a = n - a - 1 and a sixth of n
// (waves and a short one), sizes odd and the threads' shares off the vectors' lanes.
TEST_P(CrtReconstruction, CombineNodeOnThreadsMatchesOneThread) {
  const IsaLevel kernel = GetParam();
  constexpr std::size_t kShare = solver::kLeastCombineShare;
  const std::pair<std::size_t, std::size_t> shapes[] = {{2 * (7 * kShare + 3), 7 * kShare + 3},
                                                        {2 * (2 * kShare + 5) + 1, 2 * kShare + 5},
                                                        {6 * (2 * kShare + 1) + 7, 2 * kShare + 1}};
  constexpr std::uint64_t kModuli[] = {3, 998'244'353, 1'000'000'007, (1ull << 40) - 87, (1ull << 62) - 57, kTop};
  std::mt19937_64 rng(27);
  std::vector<std::unique_ptr<solver::Workers>> workers;
  for (const unsigned threads : {1u, 2u, 3u, 7u}) {
    workers.push_back(std::make_unique<solver::Workers>(threads));
    ASSERT_EQ(workers.back()->Count(), threads);
  }
  for (const auto& [n, a] : shapes) {
    for (std::size_t k = 1; k <= std::size(solver::kCrtPrimes); ++k) {
      const std::vector<std::uint32_t> rows = RowsBelowHalf(k, n - 1, rng);
      for (const std::uint64_t p : kModuli) {
        const std::size_t least = solver::CrtPrimeCount(a, p);
        if (k != least && k != least + 1) continue;
        const solver::CrtReconstruction crt(p, std::size(solver::kCrtPrimes));
        std::vector<std::uint64_t> s(n);
        for (auto& word : s) word = rng() % p;
        auto expected = s;
        auto one_rows = rows;
        crt.CombineNode(kernel, k, one_rows, expected, a);
        for (const auto& on : workers) {
          auto many = s;
          auto many_rows = rows;
          crt.CombineNodeOnThreads(kernel, k, many_rows, many, a, *on);
          ASSERT_EQ(many, expected) << "p = " << p << ", " << k << " primes, n = " << n << ", a = " << a << ", threads "
                                    << on->Count();
        }
      }
    }
  }
}

}  // namespace
