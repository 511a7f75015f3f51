#include "solver/product/transform/bivariate_convolution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <vector>

#include "solver/product/crt/crt.hpp"
#include "solver/product/transform/ntt.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/product_inputs.hpp"

namespace {

using solver::cpu::IsaLevel;
using Words = std::vector<std::uint64_t>;
using Residues = std::vector<std::uint32_t>;

// Each test runs for every kernel, against the schoolbook product.
class BivariateConvolution : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, BivariateConvolution, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());

// The product of a and b by BivariateConvolution with transforms of at most 2^log_max
// points, modulo q, against the schoolbook product.
void ExpectProduct(IsaLevel kernel, const solver::NttRoots& roots, std::size_t a, std::size_t b, int log_max,
                   std::mt19937_64& rng) {
  const std::uint32_t q = roots.prime.q;
  const Words left = test_support::RandomWords(a, q, rng), right = test_support::RandomWords(b, q, rng);
  const Residues expected = test_support::SchoolbookProduct(left, right, q);
  const std::size_t length = std::size_t{1} << log_max;
  // No scratch (its own block), and scratch that holds it, filled with words that are no
  // residues (q itself), as an earlier user may have left them.
  for (const std::size_t scratch_size : {std::size_t{0}, solver::BivariateScratchSize(a + b, length)}) {
    Residues out(a + b - 1, q), scratch(scratch_size, q);  // not residues: each out must be written
    solver::BivariateConvolution(kernel, roots, left, right, length, out, scratch);
    const std::size_t k =
        static_cast<std::size_t>(std::mismatch(out.begin(), out.end(), expected.begin()).first - out.begin());
    ASSERT_EQ(k, out.size()) << "coefficient " << k << " is " << out[k] << ", not " << expected[k] << ", for q = " << q
                             << ", a = " << a << ", b = " << b << ", log_max = " << log_max
                             << ", scratch = " << scratch_size;
  }
}

// Every count of blocks from 1 to 7 on each side, each with its last block full, one
// short and a single word, at transforms of 2, 8 and 64 points: every shape of the
// columns' transforms up to 16 rows (an operand of one block, of a power of two, the
// rows past a power of two), modulo 998,244,353.
TEST_P(BivariateConvolution, EveryPairOfBlockCountsUpToSeven) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(21);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(998'244'353), 6);
  for (const int log_max : {1, 3, 6}) {
    const std::size_t h = std::size_t{1} << (log_max - 1);
    for (std::size_t left_blocks = 1; left_blocks <= 7; ++left_blocks)
      for (std::size_t right_blocks = 1; right_blocks <= 7; ++right_blocks)
        for (const std::size_t left_short : {std::size_t{0}, h / 2, h - 1})
          for (const std::size_t right_short : {std::size_t{0}, h - 1}) {
            const std::size_t a = left_blocks * h - left_short, b = right_blocks * h - right_short;
            ExpectProduct(kernel, roots, a, b, log_max, rng);
          }
  }
}

// Each prime the product takes, and two of other 2-adic orders (7681 = 15 * 2^9 + 1,
// whose transforms of 2^9 points at most leave out the shapes that need more;
// 2,013,265,921 = 15 * 2^27 + 1, above 2^30): operands unequal either way, a single
// word, lengths of no special form, transform lengths from 4 to 2^12, chunks narrower
// than the rows (of 2^8, 2^9 and 2^10 points with 256, 128 and 64 rows: two chunks
// each), and column transforms (up to 2,048 rows) longer than the x transforms' table.
TEST_P(BivariateConvolution, EachPrimeAndShape) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(22);
  std::vector<std::uint32_t> primes(std::begin(solver::kCrtPrimes), std::end(solver::kCrtPrimes));
  primes.insert(primes.end(), {7681, 2'013'265'921});
  const struct {
    std::size_t a, b;
    int log_max;
  } shapes[] = {{1, 1, 2},        {1, 2, 2},       {1, 1000, 4},     {1000, 1, 4},     {3, 5, 2},
                {17, 100, 3},     {100, 17, 3},    {999, 1001, 5},   {250, 3000, 8},   {3001, 1, 8},
                {1500, 1500, 2},  {700, 1300, 4},  {3000, 2500, 11}, {5000, 3000, 12}, {20000, 300, 10},
                {2049, 2047, 11}, {129, 16400, 8}, {16500, 700, 9},  {1000, 17000, 10}};
  for (const std::uint32_t q : primes) {
    const solver::NttPrime prime = solver::MakeNttPrime(q);
    const solver::NttRoots roots = solver::MakeNttRoots(prime, std::min(12, prime.order));
    for (const auto& [a, b, log_max] : shapes) {
      const std::size_t h = std::size_t{1} << (log_max - 1), blocks = (a + h - 1) / h + (b + h - 1) / h - 1;
      if (log_max > prime.order || std::bit_ceil(blocks) > (std::size_t{1} << prime.order)) continue;
      ExpectProduct(kernel, roots, a, b, log_max, rng);
    }
  }
}

// Thousands of blocks per operand: columns of 8,192 and 4,096 rows, each chunk the
// least width wide.
TEST_P(BivariateConvolution, ThousandsOfBlocks) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(23);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(998'244'353), 2);
  ExpectProduct(kernel, roots, 3000, 5000, 1, rng);
  ExpectProduct(kernel, roots, 4000, 4100, 2, rng);
}

}  // namespace
