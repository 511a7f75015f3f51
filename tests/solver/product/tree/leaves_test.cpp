#include "solver/product/tree/leaves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/product/transform/ntt.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/plain_sums.hpp"
#include "tests/testing/product_inputs.hpp"

namespace {

using solver::cpu::IsaLevel;

// Each test of Leaves runs for every transform kernel, against the plain form.
class Leaves : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, Leaves, testing::ValuesIn(test_support::kEveryLevel), test_support::LevelParamName());

// Moduli of each form: even and tiny, odd below 2^31 (the 32-bit lanes', a transform
// prime, the CRT primes' usual moduli, either side of 2^30, where their sums stop being
// lazy, and the largest odd one: 2^31 - 1), even below
// 2^31 and from 2^31 to below 2^50 (the double lanes', up to the largest odd and even
// ones), and the 64-bit word forms from 2^50 up to 2^63 (sums kept below 2p up to
// 2^62 - 1, reduced at every step from 2^62).
const std::vector<std::uint64_t> kModuli = {2,
                                            3,
                                            97,
                                            (std::uint64_t{1} << 30) - 1,
                                            std::uint64_t{1} << 30,
                                            (std::uint64_t{1} << 30) + 1,
                                            998'244'353,
                                            1'000'000'007,
                                            (std::uint64_t{1} << 31) - 1,
                                            std::uint64_t{1} << 31,
                                            (std::uint64_t{1} << 31) + 11,
                                            (std::uint64_t{1} << 32) + 15,
                                            (std::uint64_t{1} << 40) - 87,
                                            std::uint64_t{1} << 40,
                                            (std::uint64_t{1} << 48) + 1,
                                            (std::uint64_t{1} << 50) - 27,
                                            (std::uint64_t{1} << 50) - 1,
                                            (std::uint64_t{1} << 50) - 2,
                                            std::uint64_t{1} << 50,
                                            (std::uint64_t{1} << 62) - 57,
                                            (std::uint64_t{1} << 62) - 1,
                                            std::uint64_t{1} << 62,
                                            std::uint64_t{1} << 63};

// The moduli of kModuli that the double lanes take: even, or from 2^31 up, below 2^50.
std::vector<std::uint64_t> DoubleLaneModuli() {
  std::vector<std::uint64_t> moduli;
  for (const std::uint64_t p : kModuli)
    if ((p % 2 == 0 || p >= (std::uint64_t{1} << 31)) && p < (std::uint64_t{1} << 50)) moduli.push_back(p);
  return moduli;
}

using test_support::PlainSums;

// Leaf lengths: every one up to a plain leaf and just past it, and about a vector leaf
// of either form (kVectorLeafSize: 64).
const std::vector<std::size_t> kLengths = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                           13, 14, 15, 16, 17, 31, 32, 33, 63, 64, 65};

// The plain form, the reference of the others, equals the 128-bit sums: every
// length up to past a vector leaf, and none.
TEST(PlainLeafSums, MatchesTheSumsIn128Bits) {
  std::mt19937_64 rng(20);
  for (const std::uint64_t p : kModuli) {
    for (std::size_t m = 0; m <= solver::kVectorLeafSize + 1; ++m) {
      for (const bool edges : {false, true}) {
        std::vector<std::uint64_t> x = test_support::RandomResidues(m, p, rng, edges);
        const auto expected = PlainSums(x, p);
        solver::PlainLeafSums(x, p);
        ASSERT_EQ(x, expected) << "p = " << p << ", m = " << m << ", edges = " << edges;
      }
    }
  }
}

// The leaves' size is a vector form's exactly where that form applies: the 32-bit lanes'
// for odd p below 2^31 from the avx2 level on, the double lanes' for the other p below
// 2^50 from the fma level on.
TEST_P(Leaves, SizeIsAVectorOneWhereThatFormApplies) {
  const IsaLevel kernel = GetParam();
  const bool narrow_lanes = kernel != IsaLevel::kPortable;
  const bool double_lanes = kernel == IsaLevel::kFma || kernel == IsaLevel::kAvx512;
  for (const std::uint64_t p : kModuli) {
    const bool narrow = p % 2 == 1 && p < (std::uint64_t{1} << 31);
    const std::size_t expected = narrow_lanes && narrow                                    ? solver::kVectorLeafSize
                                 : double_lanes && !narrow && p < (std::uint64_t{1} << 50) ? solver::kVectorLeafSize
                                                                                           : solver::kLeafSize;
    EXPECT_EQ(solver::LeafSize(kernel, p), expected) << "p = " << p;
  }
}

// Leaves of each length, counts of leaves on both sides of multiples of the vector
// form's eight, each modulus: the same words as the plain form leaf by leaf.
TEST_P(Leaves, MatchThePlainForm) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(21);
  for (const std::uint64_t p : kModuli) {
    for (const std::size_t length : kLengths) {
      for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u}) {
        for (const bool edges : {false, true}) {
          const std::vector<std::uint64_t> x = test_support::RandomResidues(count * length, p, rng, edges);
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
// reduction) across two groups of eight (one group of sixteen at the avx512 level),
// and leaves alike but for one lane of either group, at the leaves' size for the
// kernel and p, against the 128-bit sums.
TEST_P(Leaves, UniformLeavesAndOneOdd) {
  const IsaLevel kernel = GetParam();
  for (const std::uint64_t p : kModuli) {
    const std::size_t m = solver::LeafSize(kernel, p);
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, p - 1}) {
      for (std::size_t odd_leaf = 0; odd_leaf <= 16; ++odd_leaf) {
        std::vector<std::uint64_t> x(16 * m, value);
        // odd_leaf 16: none; otherwise that leaf's values count up from 0 (mod p).
        if (odd_leaf < 16)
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

// The double lanes (AVX2 and FMA, four leaves at a time; AVX-512, eight): leaves of
// their size, counts not a multiple of four or eight (the rest take the plain form),
// each of their moduli, values uniform, at the edges 0, 1 and p - 1, and all p - 1
// (every product and sum the largest): the same words as the plain form leaf by leaf.
class DoubleLaneLeaves : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, DoubleLaneLeaves, testing::Values(IsaLevel::kFma, IsaLevel::kAvx512),
                         test_support::LevelParamName());

TEST_P(DoubleLaneLeaves, MatchThePlainForm) {
  const IsaLevel level = GetParam();
  std::mt19937_64 rng(22);
  const std::size_t m = solver::kVectorLeafSize;
  for (const std::uint64_t p : DoubleLaneModuli()) {
    ASSERT_EQ(solver::LeafSize(level, p), m) << "p = " << p;
    for (const std::size_t count : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 13u, 16u, 27u}) {
      for (const int kind : {0, 1, 2}) {
        std::vector<std::uint64_t> x = test_support::RandomResidues(count * m, p, rng, kind == 1);
        if (kind == 2) std::fill(x.begin(), x.end(), p - 1);
        std::vector<std::uint64_t> expected = x;
        for (std::size_t j = 0; j < count; ++j) solver::PlainLeafSums(std::span(expected).subspan(j * m, m), p);
        solver::LeafSums(level, x, m, p);
        ASSERT_EQ(x, expected) << "p = " << p << ", count = " << count << ", kind = " << kind;
      }
    }
  }
}

// Products and sums at the far end of the double lanes' range: moduli just below 2^50,
// each leaf's values drawn from the top and bottom few residues, whose products are the
// largest and whose sums of signed residues cancel most.
TEST_P(DoubleLaneLeaves, ModuliJustBelow2To50AndValuesAtTheEnds) {
  const IsaLevel level = GetParam();
  std::mt19937_64 rng(23);
  const std::size_t m = solver::kVectorLeafSize;
  for (std::uint64_t p = (std::uint64_t{1} << 50) - 40; p < (std::uint64_t{1} << 50); ++p) {
    std::vector<std::uint64_t> x(8 * m);
    for (auto& v : x) v = rng() % 2 == 0 ? p - 1 - rng() % 4 : rng() % 4;
    std::vector<std::uint64_t> expected = x;
    for (std::size_t j = 0; j < 8; ++j) solver::PlainLeafSums(std::span(expected).subspan(j * m, m), p);
    solver::LeafSums(level, x, m, p);
    ASSERT_EQ(x, expected) << "p = " << p;
  }
}

}  // namespace
