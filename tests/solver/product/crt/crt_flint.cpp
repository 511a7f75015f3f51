// CrtPrimeCount and CombineNode against FLINT's integers, the independent reference for
// numbers past 128 bits.
#include <flint/flint.h>
#include <flint/fmpz.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/crt/crt.hpp"
#include "solver/product/tree/combine.hpp"
#include "tests/testing/kernels.hpp"

namespace {

using solver::cpu::IsaLevel;

// For moduli at both ends of every width, and others of every kind the product takes,
// and sizes at each power of two's ends, that the primes CrtPrimeCount picks exceed
// the bound m (p - 1)^2 of every exact coefficient and one prime fewer would not.
TEST(CrtPrimeCount, PrimesCoverTheLargestCoefficient) {
  std::vector<std::uint64_t> moduli = {97,
                                       998'244'353,
                                       1'000'000'006,
                                       1'000'000'007,
                                       999'999'999'999,
                                       (1ull << 40) - 87,
                                       (1ull << 62) - 57,
                                       4'611'686'014'132'420'609,
                                       7 * 17 * (1ull << 23) + 1};
  for (int w = 1; w <= 63; ++w) {
    const std::uint64_t power = std::uint64_t{1} << w;
    moduli.insert(moduli.end(), {power - 1, power, power + 1});
  }
  std::vector<std::uint64_t> sizes;
  for (int w = 1; w < 51; ++w) sizes.insert(sizes.end(), {(std::uint64_t{1} << w) - 1, std::uint64_t{1} << w});
  fmpz_t product, bound;
  fmpz_init(product);
  fmpz_init(bound);
  for (const std::uint64_t p : moduli) {
    if (p < 2 || p > (std::uint64_t{1} << 63)) continue;
    for (const std::uint64_t m : sizes) {
      const std::size_t k = solver::CrtPrimeCount(m, p);
      ASSERT_TRUE(1 <= k && k <= std::size(solver::kCrtPrimes)) << "p = " << p << ", m = " << m;
      fmpz_set_ui(bound, p - 1);
      fmpz_mul(bound, bound, bound);
      fmpz_mul_ui(bound, bound, m);
      fmpz_set_ui(product, 1);
      for (std::size_t i = 0; i + 1 < k; ++i) fmpz_mul_ui(product, product, solver::kCrtPrimes[i]);
      ASSERT_GE(fmpz_cmp(bound, product), 0) << "p = " << p << ", m = " << m << ", " << k - 1 << " primes";
      fmpz_mul_ui(product, product, solver::kCrtPrimes[k - 1]);
      ASSERT_LT(fmpz_cmp(bound, product), 0) << "p = " << p << ", m = " << m << ", " << k << " primes";
    }
  }
  fmpz_clear(product);
  fmpz_clear(bound);
}

// CombineNode at the edges of the explicit CRT's margin, for every level: values 0, 1
// and 2 (the sum of y_j / q_j an integer or just above: u at the edge below), the
// largest below Q / 2, (Q - 1) / 2, and a few below it (the sum just below u + 1/2: u at
// the edge the margin leaves), and uniform ones below Q / 2, where 2 a (p - 1)^2 < Q, or
// below Q, with Q - 1 and Q - 2, where it is not; for every k, a = 1 and the largest a up
// to 64 that the margin allows, and moduli at each edge of the modulus classes.
class CombineNodeMargin : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, CombineNodeMargin, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());

TEST_P(CombineNodeMargin, ValuesAtTheMarginsEdgesMatchFlint) {
  const IsaLevel kernel = GetParam();
  constexpr std::uint64_t kModuli[] = {2,
                                       3,
                                       (1ull << 31) - 1,
                                       1ull << 31,
                                       (1ull << 31) + 1,
                                       (1ull << 32) - 1,
                                       1ull << 32,
                                       (1ull << 40) - 87,
                                       1ull << 40,
                                       (1ull << 50) - 27,
                                       1ull << 50,
                                       (1ull << 50) + 1,
                                       (1ull << 62) - 57,
                                       1ull << 62,
                                       (1ull << 63) - 25,
                                       1ull << 63};
  std::mt19937_64 rng(23);
  flint_rand_t state;
  flint_randinit(state);
  fmpz_t q, half, v;
  fmpz_init(q);
  fmpz_init(half);
  fmpz_init(v);
  for (const std::uint64_t p : kModuli) {
    const solver::CrtReconstruction crt(p, std::size(solver::kCrtPrimes));
    const solver::WordModulus modulus = solver::MakeWordModulus(p);
    for (std::size_t k = 1; k <= std::size(solver::kCrtPrimes); ++k) {
      fmpz_one(q);
      for (std::size_t j = 0; j < k; ++j) fmpz_mul_ui(q, q, solver::kCrtPrimes[j]);
      fmpz_sub_ui(half, q, 1);
      fmpz_fdiv_q_2exp(half, half, 1);  // (Q - 1) / 2, the largest value below Q / 2
      std::size_t widest = 1;
      while (widest < 64 && solver::CrtPrimeCount(2 * (widest + 1), p) <= k) ++widest;
      for (const std::size_t a : {std::size_t{1}, widest}) {
        const bool margin = solver::CrtPrimeCount(2 * a, p) <= k;
        SCOPED_TRACE(testing::Message() << "p = " << p << ", " << k << " primes, a = " << a
                                        << (margin ? ", below Q / 2" : ", below Q"));
        const std::size_t n = 2 * a + 3, c = n - 1;
        std::vector<std::uint32_t> rows(k * c);
        std::vector<std::uint64_t> s(n), product(c);
        for (auto& word : s) word = rng() % p;
        for (std::size_t i = 0; i < c; ++i) {
          if (i < 3) {
            fmpz_set_ui(v, i);
          } else if (i < 8) {
            fmpz_sub_ui(v, margin ? half : q, i - 2 - (margin ? 1 : 0));  // (Q - 1) / 2 - t, or Q - t
          } else {
            fmpz_randm(v, state, margin ? half : q);
          }
          product[i] = fmpz_fdiv_ui(v, p);
          for (std::size_t j = 0; j < k; ++j)
            rows[j * c + i] = static_cast<std::uint32_t>(fmpz_fdiv_ui(v, solver::kCrtPrimes[j]));
        }
        auto expected = s;
        solver::Combine(
            expected, a, [&product](std::size_t i) { return product[i]; }, modulus);
        crt.CombineNode(kernel, k, rows, s, a);
        ASSERT_EQ(s, expected);
      }
    }
  }
  fmpz_clear(q);
  fmpz_clear(half);
  fmpz_clear(v);
  flint_randclear(state);
}

}  // namespace
