#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "solver/parallel/workers.hpp"
#include "solver/product/tree/combine.hpp"
#include "solver/product/tree/tree.hpp"
#include "tests/testing/kernels.hpp"

namespace {

using solver::cpu::IsaLevel;

// ProductTreeSumsParallel against the one-thread tree (tested against the plain sums
// in tree_test.cpp) of the same level, which must give the same words.
class ProductTreeOnThreads : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, ProductTreeOnThreads, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());

constexpr std::size_t kMin = solver::kParallelProductMinValues;
constexpr std::size_t kWide = (std::size_t{1} << 17) + 7 * solver::kLeastCombineShare + 5;

// n values below p of which `others` are not 0 (uniform in [1, p)), the zeros spread.
std::vector<std::uint64_t> Values(std::size_t n, std::size_t others, std::uint64_t p, std::mt19937_64& rng) {
  std::vector<std::uint64_t> x(n, 0);
  for (std::size_t i = 0; i < others; ++i) x[i] = 1 + rng() % (p - 1);
  std::shuffle(x.begin(), x.end(), rng);
  return x;
}

// Every modulus class: a small prime, transform primes p itself (of 2-adic orders 9
// and 23), three CRT primes (10^9 + 7), five (2^62 - 57) and six (2^63), and
// 2^40 - 87 between. Counts of values other than 0 below, at and above where the
// threads start, a chain of unpadded subtrees and one power of two, with zeros among
// them or none; transforms capped at 2^10 points, where the products of more than
// 2^14 coefficients modulo 998,244,353 take the CRT primes and the longer ones pieces
// and blocks; and, at the CPU's own level uncapped, 2^17 + 7 kLeastCombineShare + 5
// values other than 0, whose top nodes' Garner and combining passes split over up to
// seven threads (solver/product/tree/combine.hpp, CombineInWaves), in waves of odd
// lengths, on 3 and 7 threads (the smaller sizes split them over two). On 1, 2, 3 and 7
// threads. The levels below the CPU's own (their kernels alone differ) take one size.
TEST_P(ProductTreeOnThreads, SameSumsAsOneThread) {
  const IsaLevel level = GetParam();
  const bool own_level = level == solver::cpu::ThisCpuLevel();
  std::mt19937_64 rng(26);
  const std::uint64_t moduli[] = {3,
                                  7681,
                                  998'244'353,
                                  1'000'000'007,
                                  (std::uint64_t{1} << 40) - 87,
                                  (std::uint64_t{1} << 62) - 57,
                                  std::uint64_t{1} << 63};
  const struct {
    std::size_t n, others;
  } sizes[] = {{kMin - 1, kMin - 1}, {kMin, kMin},         {kMin + 1, kMin + 1},          {2 * kMin + 7, kMin - 1},
               {2 * kMin, kMin},     {4 * kMin, 4 * kMin}, {3 * kMin + 77, 3 * kMin + 5}, {kWide + 999, kWide}};
  for (const unsigned threads : {1u, 2u, 3u, 7u}) {
    solver::Workers workers(threads);
    ASSERT_EQ(workers.Count(), threads);
    for (const std::uint64_t p : moduli) {
      for (const auto& [n, others] : sizes) {
        if (!own_level && others != 3 * kMin + 5) continue;
        for (const int log_max : {30, 10}) {
          if (!own_level && log_max != 30) continue;
          if (others == kWide && (log_max != 30 || threads < 3)) continue;
          const std::vector<std::uint64_t> x = Values(n, others, p, rng);
          std::vector<std::uint64_t> one = x, many = x;
          solver::ProductTreeSums(one, p, level, log_max);
          solver::ProductTreeSumsParallel(many, p, level, workers, log_max);
          ASSERT_EQ(many, one) << "p = " << p << ", n = " << n << ", others " << others << ", log_max = " << log_max
                               << ", threads " << threads;
        }
      }
    }
  }
}

// The zeros' gathering on threads, whose moves depend on where the zeros lie: every
// value 0 before the others (every other moved), after them (none), in blocks of odd
// lengths (1 to 997) alternating with the others', and the others in one range among
// zeros; against one thread, on 2, 3 and 7 threads.
// The CPU's own level alone: the gathering takes no kernel.
TEST(ProductTreeZerosOnThreads, SameSumsWhereverTheZerosLie) {
  const IsaLevel level = solver::cpu::ThisCpuLevel();
  constexpr std::uint64_t p = 998'244'353;
  constexpr std::size_t n = 3 * kMin + 77;
  std::mt19937_64 rng(28);
  const auto other = [&] { return 1 + rng() % (p - 1); };
  std::vector<std::vector<std::uint64_t>> inputs;
  inputs.emplace_back(n, 0);
  std::generate(inputs.back().begin() + n / 3, inputs.back().end(), other);
  inputs.emplace_back(n, 0);
  std::generate(inputs.back().begin(), inputs.back().begin() + 2 * n / 3 + 1, other);
  inputs.emplace_back(n, 0);
  bool others = false;
  for (std::size_t i = 0, block = 1; i < n; block = (block * 7 + 3) % 998 + 1, others = !others)
    for (std::size_t j = 0; j < block && i < n; ++j, ++i) inputs.back()[i] = others ? other() : 0;
  inputs.emplace_back(n, 0);
  std::generate(inputs.back().begin() + n / 5, inputs.back().begin() + n / 5 + kMin + 11, other);
  for (const unsigned threads : {2u, 3u, 7u}) {
    solver::Workers workers(threads);
    ASSERT_EQ(workers.Count(), threads);
    for (std::size_t input = 0; input < inputs.size(); ++input) {
      std::vector<std::uint64_t> one = inputs[input], many = inputs[input];
      solver::ProductTreeSums(one, p, level);
      solver::ProductTreeSumsParallel(many, p, level, workers);
      ASSERT_EQ(many, one) << "input " << input << ", threads " << threads;
    }
  }
}

}  // namespace
