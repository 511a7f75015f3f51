#include "solver/product/tree/combine.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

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

}  // namespace
