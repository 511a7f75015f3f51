// CrtPrimeCount against FLINT's integers, the independent reference for numbers past
// 128 bits.
#include <flint/fmpz.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "solver/product/crt/crt.hpp"

namespace {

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

}  // namespace
