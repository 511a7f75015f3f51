// The product tree against FLINT's product of linear factors, the independent
// reference, at moduli of every width and sizes from 1 to a few thousand and near 10^6.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "solver/ntt.hpp"
#include "solver/poly_product.hpp"
#include "tests/flint_sums.hpp"
#include "tests/testing/ntt_kernels.hpp"

namespace {

using solver::NttKernel;
using test_support::FlintSums;
using Words = std::vector<std::uint64_t>;

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// Residues below p: an eighth zeros, an eighth p - 1, the rest uniform.
Words RandomResidues(std::size_t n, std::uint64_t p, std::mt19937_64& rng) {
  Words x(n);
  for (auto& v : x) {
    const std::uint64_t pick = rng() % 8;
    v = pick == 0 ? 0 : pick == 1 ? p - 1 : rng() % p;
  }
  return x;
}

const std::uint64_t kModuli[] = {
    2, 3, 4, 1 << 10, 1 << 20, 97, 998'244'353, 1'000'000'007, (1ull << 31) - 1, (1ull << 31) + 1,
    (1ull << 32) - 1, (1ull << 32) + 1, (1ull << 40) - 87, (1ull << 62) - 57, kTop - 1, kTop,
    1'000'000'006,                // composite, even
    999'999'999'999,              // 3^3 * 7 * 11 * 13 * 37 * 101 * 9901
    4'611'686'014'132'420'609,    // (2^31 - 1)^2
    7 * 17 * (1ull << 23) + 1,    // prime with 2-adic order 23 but above 2^31
};

TEST(ProductAgainstFlint, EveryModulusAndSmallSizes) {
  std::mt19937_64 rng(31);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 40; ++n) sizes.push_back(n);
  for (const std::size_t n : {63u, 64u, 65u, 255u, 256u, 257u, 1000u, 2047u, 2049u, 3001u}) sizes.push_back(n);
  for (const std::uint64_t p : kModuli) {
    for (const std::size_t n : sizes) {
      const Words x = RandomResidues(n, p, rng);
      const Words expected = FlintSums(x, p);
      for (const NttKernel kernel : test_support::SupportedNttKernels()) {
        Words e = x;
        solver::ElementarySymmetricSums(e, p, kernel);
        ASSERT_EQ(e, expected) << "p = " << p << ", n = " << n << ", kernel " << int(kernel);
      }
    }
  }
}

// Near 10^6 values: the direct transform modulo 998,244,353 and three primes for
// 10^9 + 7 at a size just above a power of two.
TEST(ProductAgainstFlint, NearAMillionValues) {
  std::mt19937_64 rng(32);
  for (const auto& [p, n] : {std::pair{998'244'353ull, std::size_t{1'000'000}}, {1'000'000'007ull, std::size_t{(1 << 20) + 3}}}) {
    const Words x = RandomResidues(n, p, rng);
    Words e = x;
    solver::ElementarySymmetricSums(e, p, solver::BestNttKernel());
    EXPECT_TRUE(e == FlintSums(x, p)) << "p = " << p << ", n = " << n;
  }
}

}  // namespace
