#include "solver/product/tree/combine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "solver/parallel/workers.hpp"
#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/transform/ntt.hpp"
#include "tests/testing/kernels.hpp"

namespace {

using solver::cpu::IsaLevel;

// Each test of CombineRow runs for every kernel, against the scalar Combine.
class CombineRow : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, CombineRow, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());

// The node plainly, out of place: a_k + b_k + c_(k-2) mod p in 128-bit arithmetic.
std::vector<std::uint64_t> PlainNode(const std::vector<std::uint64_t>& s, std::size_t a,
                                     const std::vector<std::uint32_t>& c, std::uint64_t p) {
  const std::size_t n = s.size(), b = n - a;
  std::vector<std::uint64_t> node(n);
  for (std::size_t k = 1; k <= n; ++k) {
    unsigned __int128 sum = 0;
    if (k <= a) sum += s[k - 1];
    if (k <= b) sum += s[a + k - 1];
    if (k >= 2) sum += c[k - 2];
    node[k - 1] = static_cast<std::uint64_t>(sum % p);
  }
  return node;
}

// The children's words and the product below p: uniform, or (every third) the edges
// p - 1 and 0 mixed, so that sums land on p, 2p - 2 and below p.
void Fill(std::vector<std::uint64_t>& s, std::vector<std::uint32_t>& c, std::uint64_t p, int kind,
          std::mt19937_64& rng) {
  auto value = [&]() -> std::uint64_t {
    if (kind == 1) return p - 1;
    if (kind == 2) return rng() % 2 == 0 ? 0 : p - 1;
    return rng() % p;
  };
  for (auto& x : s) x = value();
  for (auto& x : c) x = static_cast<std::uint32_t>(value());
}

// Every split of every size up to 40 (a below, at and past a vector's four words,
// a = b and b = a + 1 among them), then larger nodes of chosen splits.
std::vector<std::pair<std::size_t, std::size_t>> Shapes() {
  std::vector<std::pair<std::size_t, std::size_t>> shapes;
  for (std::size_t n = 2; n <= 40; ++n)
    for (std::size_t a = 1; a <= n / 2; ++a) shapes.emplace_back(n, a);
  for (const std::size_t n : {255u, 256u, 257u, 1000u, 4097u})
    for (const std::size_t a : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                                std::size_t{31}, n / 2 - 1, n / 2})
      shapes.emplace_back(n, a);
  return shapes;
}

const std::vector<std::uint64_t> kModuli = {2, 3, 97, 998'244'353, 1'000'000'007, (std::uint64_t{1} << 31) - 1};

TEST(Combine, MatchesThePlainNode) {
  std::mt19937_64 rng(41);
  for (const std::uint64_t p : kModuli) {
    const solver::WordModulus m = solver::MakeWordModulus(p);
    for (const auto& [n, a] : Shapes()) {
      for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::uint64_t> s(n);
        std::vector<std::uint32_t> c(n - 1);
        Fill(s, c, p, kind, rng);
        const auto expected = PlainNode(s, a, c, p);
        solver::Combine(
            s, a, [&c](std::size_t i) -> std::uint64_t { return c[i]; }, m);
        ASSERT_EQ(s, expected) << "p = " << p << ", n = " << n << ", a = " << a << ", kind " << kind;
      }
    }
  }
}

// The product row exactly n - 1 entries long, so that a read past it is caught by the
// sanitizers.
TEST_P(CombineRow, MatchesCombine) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(42);
  for (const std::uint64_t p : kModuli) {
    const solver::WordModulus m = solver::MakeWordModulus(p);
    for (const auto& [n, a] : Shapes()) {
      for (int kind = 0; kind < 3; ++kind) {
        std::vector<std::uint64_t> s(n);
        std::vector<std::uint32_t> c(n - 1);
        Fill(s, c, p, kind, rng);
        auto expected = s;
        solver::Combine(
            expected, a, [&c](std::size_t i) -> std::uint64_t { return c[i]; }, m);
        solver::CombineRow(kernel, s, a, c, static_cast<std::uint32_t>(p));
        ASSERT_EQ(s, expected) << "p = " << p << ", n = " << n << ", a = " << a << ", kind " << kind;
      }
    }
  }
}

// Consecutive ranges of [0, n) of odd and even lengths (1, 2, 3, 5, 7, 13, 31, 64, in
// turn), so that their ends fall on and off the vectors' lanes and the ranges' edges.
std::vector<std::size_t> RangeEnds(std::size_t n) {
  constexpr std::size_t kLengths[] = {1, 2, 3, 5, 7, 13, 31, 64};
  std::vector<std::size_t> ends;
  for (std::size_t end = 0, i = 0; end < n; ++i) ends.push_back(end = std::min(n, end + kLengths[i % 8]));
  return ends;
}

// The step taken at consecutive ranges in ascending order, the scalar Combine and the
// kernel's CombineRow, against the whole step.
TEST_P(CombineRow, RangesInOrderMatchTheWholeStep) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(43);
  for (const std::uint64_t p : kModuli) {
    const solver::WordModulus m = solver::MakeWordModulus(p);
    for (const auto& [n, a] : Shapes()) {
      std::vector<std::uint64_t> s(n);
      std::vector<std::uint32_t> c(n - 1);
      Fill(s, c, p, 0, rng);
      const auto product = [&c](std::size_t i) -> std::uint64_t { return c[i]; };
      auto expected = s;
      solver::Combine(expected, a, product, m);
      auto scalar = s;
      std::size_t first = 0;
      for (const std::size_t last : RangeEnds(n)) {
        solver::Combine(scalar, a, product, m, first, last);
        solver::CombineRow(kernel, s, a, c, static_cast<std::uint32_t>(p), first, last);
        first = last;
      }
      ASSERT_EQ(scalar, expected) << "p = " << p << ", n = " << n << ", a = " << a;
      ASSERT_EQ(s, expected) << "p = " << p << ", n = " << n << ", a = " << a;
    }
  }
}

// Nodes whose splits give the threads ranges (a of at least two kLeastCombineShare):
// a = n - a, a = n - a - 1 and a sixth of n (six waves and a short one), the sizes odd
// and the threads' shares not multiples of the vectors' lanes; and one of a below the
// threads' (one thread).
std::vector<std::pair<std::size_t, std::size_t>> ThreadShapes() {
  constexpr std::size_t kShare = solver::kLeastCombineShare;
  return {{2 * (7 * kShare + 3), 7 * kShare + 3},
          {2 * (2 * kShare + 5) + 1, 2 * kShare + 5},
          {6 * (3 * kShare + 1) + 7, 3 * kShare + 1},
          {3 * kShare, kShare}};
}

// CombineRowOnThreads on 1, 2, 3 and 7 threads against CombineRow on one.
TEST_P(CombineRow, OnThreadsMatchesOneThread) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(44);
  for (const unsigned threads : {1u, 2u, 3u, 7u}) {
    solver::Workers workers(threads);
    ASSERT_EQ(workers.Count(), threads);
    for (const std::uint64_t p : {std::uint64_t{3}, std::uint64_t{998'244'353}, (std::uint64_t{1} << 31) - 1}) {
      for (const auto& [n, a] : ThreadShapes()) {
        std::vector<std::uint64_t> s(n);
        std::vector<std::uint32_t> c(n - 1);
        Fill(s, c, p, 2 * (n % 2), rng);
        auto expected = s;
        solver::CombineRow(kernel, expected, a, c, static_cast<std::uint32_t>(p));
        solver::CombineRowOnThreads(kernel, s, a, c, static_cast<std::uint32_t>(p), workers);
        ASSERT_EQ(s, expected) << "p = " << p << ", n = " << n << ", a = " << a << ", threads " << threads;
      }
    }
  }
}

}  // namespace
