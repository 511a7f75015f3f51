#include "solver/product/transform/convolution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "solver/parallel/workers.hpp"
#include "solver/product/crt/crt.hpp"
#include "solver/product/transform/ntt.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/product_inputs.hpp"

namespace {

using solver::cpu::IsaLevel;
using Words = std::vector<std::uint64_t>;
using Residues = std::vector<std::uint32_t>;

// Each test of Convolution runs for every transform kernel, against the schoolbook
// product.
class Convolution : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, Convolution, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());

// Convolve's result, with out and scratch of the least sizes its contract allows.
Residues Convolved(IsaLevel kernel, const solver::ConvolutionPrime& prime, const Words& left, const Words& right,
                   std::size_t max_length, std::size_t scratch_length) {
  const std::size_t c = left.size() + right.size() - 1;
  const bool whole = c <= max_length && solver::PieceLength(left.size(), right.size(), max_length) == 0;
  Residues out(whole ? std::bit_ceil(c) : c), scratch(scratch_length);
  solver::Convolve(kernel, prime, left, right, out, max_length, scratch);
  out.resize(c);
  return out;
}

// Every pair of lengths a <= b <= 48, so every product length up to 95 and not only
// powers of two, for every prime: whole with the prime's longest transforms, and in
// blocks with transforms capped at 2 and 8 points.
TEST_P(Convolution, EveryLengthMatchesTheSchoolbookProduct) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(41);
  for (const std::uint32_t q : test_support::ConvolutionPrimes()) {
    const solver::NttPrime ntt_prime = solver::MakeNttPrime(q);
    const solver::ConvolutionPrime prime = solver::MakeConvolutionPrime(ntt_prime, 7);
    for (const std::size_t max_length : {std::size_t{1} << 7, std::size_t{2}, std::size_t{8}}) {
      for (std::size_t b = 1; b <= 48; ++b) {
        for (std::size_t a = 1; a <= b; ++a) {
          const Words left = test_support::RandomWords(a, q, rng), right = test_support::RandomWords(b, q, rng);
          ASSERT_EQ(Convolved(kernel, prime, left, right, max_length, max_length),
                    test_support::SchoolbookProduct(left, right, q))
              << "q = " << q << ", longest " << max_length << ", a = " << a << ", b = " << b;
        }
      }
    }
  }
}

// Short operands beside long ones, for every prime, with transforms capped at 2^8 and
// 2^9 points: whole, in pieces (with both transforms in the scratch or the shorter
// one's apart) and in blocks; each way is taken by some of the pairs.
TEST_P(Convolution, PiecesAndBlocksMatchTheSchoolbookProduct) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(42);
  for (const std::uint32_t q : test_support::ConvolutionPrimes()) {
    const solver::ConvolutionPrime prime = solver::MakeConvolutionPrime(solver::MakeNttPrime(q), 9);
    for (const std::size_t max_length : {std::size_t{1} << 8, std::size_t{1} << 9}) {
      int pieces = 0, blocks = 0;
      for (const std::size_t b : {300u, 700u, 1537u}) {
        for (const std::size_t a : {1u, 17u, 100u, 128u, 129u, 256u, 300u}) {
          if (a > b) continue;
          if (solver::PieceLength(a, b, max_length) != 0) {
            ++pieces;
          } else if (a + b - 1 > max_length) {
            ++blocks;
          }
          const Words left = test_support::RandomWords(a, q, rng), right = test_support::RandomWords(b, q, rng);
          const Residues expected = test_support::SchoolbookProduct(left, right, q);
          for (const std::size_t scratch : {max_length, 2 * max_length})
            ASSERT_EQ(Convolved(kernel, prime, left, right, max_length, scratch), expected)
                << "q = " << q << ", longest " << max_length << ", a = " << a << ", b = " << b << ", scratch "
                << scratch;
        }
      }
      EXPECT_GT(pieces, 0) << max_length;
      EXPECT_GT(blocks, 0) << max_length;
    }
  }
  // Whole products beside pieces below the cap.
  const solver::ConvolutionPrime prime = solver::MakeConvolutionPrime(solver::MakeNttPrime(998'244'353), 12);
  for (const auto& [a, b] : {std::pair{100u, 1000u}, {200u, 1000u}, {1000u, 1000u}, {17u, 3000u}}) {
    const Words left = test_support::RandomWords(a, prime.roots.prime.q, rng),
                right = test_support::RandomWords(b, prime.roots.prime.q, rng);
    ASSERT_EQ(Convolved(kernel, prime, left, right, 1 << 12, 1 << 12),
              test_support::SchoolbookProduct(left, right, prime.roots.prime.q))
        << "a = " << a << ", b = " << b;
  }
}

// PieceLength's choice is 0 or a power of two L with 2a <= L, 256 <= L, L below the
// whole product's transform and at most the cap; past the cap, an operand of at most
// half the cap always takes pieces.
TEST(PieceLength, KeepsItsBounds) {
  for (const std::size_t max_length :
       {std::size_t{2}, std::size_t{1} << 8, std::size_t{1} << 10, std::size_t{1} << 23}) {
    for (std::size_t a = 1; a <= 3000; a += a < 300 ? 1 : 37) {
      for (const std::size_t b : {a, a + 1, 2 * a, 5 * a + 3, 100 * a, std::size_t{1} << 20}) {
        const std::size_t length = solver::PieceLength(a, b, max_length);
        const std::size_t whole = std::bit_ceil(a + b - 1);
        SCOPED_TRACE(testing::Message() << "a = " << a << ", b = " << b << ", cap " << max_length);
        if (length == 0) {
          EXPECT_FALSE(whole > max_length && 2 * a <= max_length && max_length >= 256) << "past the cap";
          continue;
        }
        EXPECT_TRUE(std::has_single_bit(length));
        EXPECT_LE(2 * a, length);
        EXPECT_LE(256u, length);
        EXPECT_LT(length, whole);
        EXPECT_LE(length, max_length);
      }
    }
  }
}

// The whole product split in halves on 1, 2, 3 and 7 threads, for every prime, against
// the schoolbook product: every length of 4 to 64 points (a + b - 1 from 3 to 64, both
// operands shorter and longer than half of it), and a few pairs of 512 points
// against Convolve itself; any words, reduced on loading.
TEST_P(Convolution, WholeOnThreadsMatchesOneThread) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(42);
  for (const unsigned threads : {1u, 2u, 3u, 7u}) {
    solver::Workers workers(threads);
    ASSERT_EQ(workers.Count(), threads);
    for (const std::uint32_t q : test_support::ConvolutionPrimes()) {
      const solver::ConvolutionPrime prime = solver::MakeConvolutionPrime(solver::MakeNttPrime(q), 9);
      auto split = [&](const Words& left, const Words& right) {
        const std::size_t c = left.size() + right.size() - 1;
        Residues out(std::bit_ceil(c)), scratch(std::bit_ceil(c));
        const solver::WholeProduct product[] = {{&prime, out, scratch}};
        solver::ConvolveWholeOnThreads(kernel, product, left, right, workers);
        out.resize(c);
        return out;
      };
      for (std::size_t b = 2; b <= 40; b += threads) {
        for (std::size_t a = 1; a <= b && a + b - 1 <= 64; ++a) {
          if (a + b - 1 < 3) continue;
          const Words left = test_support::RandomWords(a, q, rng), right = test_support::RandomWords(b, q, rng);
          ASSERT_EQ(split(left, right), test_support::SchoolbookProduct(left, right, q))
              << "q = " << q << ", a = " << a << ", b = " << b << ", threads " << threads;
        }
      }
      for (const auto& [a, b] : {std::pair<std::size_t, std::size_t>{1, 511}, {200, 313}, {256, 257}, {100, 400}}) {
        const Words left = test_support::RandomWords(a, q, rng), right = test_support::RandomWords(b, q, rng);
        ASSERT_EQ(split(left, right), Convolved(kernel, prime, left, right, 512, 512))
            << "q = " << q << ", a = " << a << ", b = " << b << ", threads " << threads;
      }
    }
  }
}

// ConvolveOnThreads against Convolve on 1, 2, 3 and 7 threads, for every prime, with
// transforms capped at 2^8 and 2^9 points: short operands beside long ones in pieces
// (more pieces than threads, fewer, and a last piece of one word; both transforms in
// the scratch or the shorter one's apart), whole and in blocks.
TEST_P(Convolution, OnThreadsMatchesOneThread) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(43);
  const std::pair<std::size_t, std::size_t> shapes[] = {{1, 300},  {3, 1000},  {20, 2000}, {100, 900}, {129, 1531},
                                                        {60, 255}, {200, 313}, {256, 300}, {300, 900}};
  for (const unsigned threads : {1u, 2u, 3u, 7u}) {
    solver::Workers workers(threads);
    ASSERT_EQ(workers.Count(), threads);
    for (const std::uint32_t q : test_support::ConvolutionPrimes()) {
      const solver::ConvolutionPrime prime = solver::MakeConvolutionPrime(solver::MakeNttPrime(q), 9);
      for (const std::size_t max_length : {std::size_t{256}, std::size_t{512}}) {
        for (const std::size_t scratch_length : {max_length, 2 * max_length}) {
          for (const auto& [a, b] : shapes) {
            const Words left = test_support::RandomWords(a, q, rng), right = test_support::RandomWords(b, q, rng);
            const std::size_t c = a + b - 1;
            Residues out(std::max(c, std::bit_ceil(c) <= max_length ? std::bit_ceil(c) : c)), scratch(scratch_length);
            solver::ConvolveOnThreads(kernel, prime, left, right, out, max_length, scratch, workers);
            out.resize(c);
            ASSERT_EQ(out, Convolved(kernel, prime, left, right, max_length, scratch_length))
                << "q = " << q << ", longest " << max_length << ", scratch " << scratch_length << ", a = " << a
                << ", b = " << b << ", threads " << threads;
          }
        }
      }
    }
  }
}

}  // namespace
