#include "solver/product/leaves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "solver/product/ntt.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/plain_sums.hpp"

namespace {

using solver::NttKernel;

// Each test of Leaves runs for every transform kernel, against the plain form.
class Leaves : public test_support::KernelTest<NttKernel> {};
INSTANTIATE_TEST_SUITE_P(Kernels, Leaves, testing::ValuesIn(test_support::kEveryNttKernel),
                         test_support::KernelParamName());

// Moduli of each form: even and tiny, odd below 2^31 (the vector form's, a transform
// prime, the CRT primes' usual moduli and the largest odd one: 2^31 - 1), odd just
// above 2^31, and the 64-bit word forms up to 2^63.
const std::vector<std::uint64_t> kModuli = {2,
                                            3,
                                            97,
                                            998'244'353,
                                            1'000'000'007,
                                            (std::uint64_t{1} << 31) - 1,
                                            (std::uint64_t{1} << 31) + 11,
                                            (std::uint64_t{1} << 32) + 15,
                                            (std::uint64_t{1} << 62) - 57,
                                            std::uint64_t{1} << 63};

using test_support::PlainSums;

// n values below p: uniform, or (edges) each 0, 1 or p - 1 with probability 1/6 each.
std::vector<std::uint64_t> Values(std::size_t n, std::uint64_t p, bool edges, std::mt19937_64& rng) {
  std::vector<std::uint64_t> x(n);
  for (auto& v : x) {
    const std::uint64_t r = rng();
    switch (edges ? r % 6 : 5) {
      case 0: v = 0; break;
      case 1: v = 1; break;
      case 2: v = p - 1; break;
      default: v = rng() % p;
    }
  }
  return x;
}

// Leaf lengths: every one up to a plain leaf and just past it, and about a vector leaf.
const std::vector<std::size_t> kLengths = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                           14, 15, 16, 17, 31, 32, 33, 63, 64, 65};

// The plain form, the reference of the others, equals the 128-bit sums: every
// length up to past a vector leaf, and none.
TEST(PlainLeafSums, MatchesTheSumsIn128Bits) {
  std::mt19937_64 rng(20);
  for (const std::uint64_t p : kModuli) {
    for (std::size_t m = 0; m <= solver::kVectorLeafSize + 1; ++m) {
      for (const bool edges : {false, true}) {
        std::vector<std::uint64_t> x = Values(m, p, edges, rng);
        const auto expected = PlainSums(x, p);
        solver::PlainLeafSums(x, p);
        ASSERT_EQ(x, expected) << "p = " << p << ", m = " << m << ", edges = " << edges;
      }
    }
  }
}

// The leaves' size is the vector one exactly where the vector form applies.
TEST_P(Leaves, SizeIsTheVectorOneForOddModuliBelow2To31) {
  const NttKernel kernel = GetParam();
  for (const std::uint64_t p : kModuli) {
    const bool vector = kernel != NttKernel::kPortable && p % 2 == 1 && p < (std::uint64_t{1} << 31);
    EXPECT_EQ(solver::LeafSize(kernel, p), vector ? solver::kVectorLeafSize : solver::kLeafSize) << "p = " << p;
  }
}

// Leaves of each length, counts of leaves on both sides of multiples of the vector
// form's eight, each modulus: the same words as the plain form leaf by leaf.
TEST_P(Leaves, MatchThePlainForm) {
  const NttKernel kernel = GetParam();
  std::mt19937_64 rng(21);
  for (const std::uint64_t p : kModuli) {
    for (const std::size_t length : kLengths) {
      for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u}) {
        for (const bool edges : {false, true}) {
          const std::vector<std::uint64_t> x = Values(count * length, p, edges, rng);
          std::vector<std::uint64_t> expected = x, e = x;
          for (std::size_t j = 0; j < count; ++j)
            solver::PlainLeafSums(std::span(expected).subspan(j * length, length), p);
          solver::LeafSums(kernel, e, length, p);
          ASSERT_EQ(e, expected) << "p = " << p << ", length = " << length << ", count = " << count
                                 << ", edges = " << edges;
        }
      }
    }
  }
}

// Leaves of all 0, all 1 and all p - 1 (the largest sums, C(m, k) (p - 1)^k before
// reduction) across two groups of eight, and leaves alike but for one lane, at the
// leaves' size for the kernel and p, against the 128-bit sums.
TEST_P(Leaves, UniformLeavesAndOneOdd) {
  const NttKernel kernel = GetParam();
  for (const std::uint64_t p : kModuli) {
    const std::size_t m = solver::LeafSize(kernel, p);
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, p - 1}) {
      for (std::size_t odd_leaf = 0; odd_leaf <= 8; ++odd_leaf) {
        std::vector<std::uint64_t> x(16 * m, value);
        // odd_leaf 8: none; otherwise that leaf's values count up from 0 (mod p).
        if (odd_leaf < 8)
          for (std::size_t i = 0; i < m; ++i) x[odd_leaf * m + i] = i % p;
        std::vector<std::uint64_t> expected = x;
        for (std::size_t j = 0; j < 16; ++j) {
          std::vector<std::uint64_t> leaf(x.begin() + j * m, x.begin() + (j + 1) * m);
          const auto sums = PlainSums(leaf, p);
          std::copy(sums.begin(), sums.end(), expected.begin() + j * m);
        }
        solver::LeafSums(kernel, x, m, p);
        ASSERT_EQ(x, expected) << "p = " << p << ", value = " << value << ", odd leaf = " << odd_leaf;
      }
    }
  }
}

}  // namespace
