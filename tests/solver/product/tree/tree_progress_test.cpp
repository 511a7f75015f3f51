// What the product tree tells a ProductProgress: shares that only grow, up to the whole
// tree's work, all on the calling thread, with the sums unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "solver/parallel/workers.hpp"
#include "solver/product/tree/tree.hpp"

namespace {

class RecordedProgress final : public solver::ProductProgress {
 public:
  void Built(double share) override {
    shares.push_back(share);
    on_caller = on_caller && std::this_thread::get_id() == caller;
  }
  std::vector<double> shares;
  std::thread::id caller = std::this_thread::get_id();
  bool on_caller = true;
};

// A direct transform prime (with transforms capped at 2^10 points its longer products
// take the CRT primes), three CRT primes and five; trees of one leaf, a few nodes, one of
// 2^16 values and one with zeros among them, below and above where the threads start;
// on one thread (ProductTreeSums) and three (ProductTreeSumsParallel).
TEST(ProductTreeProgress, GrowsToTheWholeTreeOnTheCallingThread) {
  const solver::cpu::IsaLevel level = solver::cpu::ThisCpuLevel();
  std::mt19937_64 rng(41);
  const struct {
    std::uint64_t p;
    int log_max;
  } moduli[] = {{998'244'353, 30}, {998'244'353, 10}, {1'000'000'007, 30}, {(std::uint64_t{1} << 62) - 57, 30}};
  const struct {
    std::size_t n, others;
  } sizes[] = {{16, 16}, {5000, 5000}, {std::size_t{1} << 16, std::size_t{1} << 16}, {60'000, 3 * 8192 + 77}};
  for (const unsigned threads : {1u, 3u}) {
    solver::Workers workers(threads);
    for (const auto& [p, log_max] : moduli) {
      for (const auto& [n, others] : sizes) {
        std::vector<std::uint64_t> x(n, 0);
        for (std::size_t i = 0; i < others; ++i) x[i] = 1 + rng() % (p - 1);
        std::shuffle(x.begin(), x.end(), rng);
        std::vector<std::uint64_t> told = x;
        RecordedProgress progress;
        solver::ProductTreeSums(x, p, level, log_max);
        if (threads == 1) {
          solver::ProductTreeSums(told, p, level, log_max, &progress);
        } else {
          solver::ProductTreeSumsParallel(told, p, level, workers, log_max, &progress);
        }
        const auto where = testing::Message() << "p = " << p << ", log_max " << log_max << ", n = " << n << ", others "
                                              << others << ", threads " << threads;
        ASSERT_EQ(told, x) << where;
        EXPECT_TRUE(progress.on_caller) << where;
        const std::vector<double>& shares = progress.shares;
        if (others <= 16) {  // a leaf: no node
          EXPECT_TRUE(shares.empty()) << where;
          continue;
        }
        ASSERT_FALSE(shares.empty()) << where;
        // On one thread, every node of kProgressNodeSize values or more is told.
        if (threads == 1) {
          EXPECT_GE(shares.size(), others / solver::kProgressNodeSize) << where;
        }
        EXPECT_GT(shares.front(), 0) << where;
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << where;
        EXPECT_LE(shares.back(), 1) << where;
        EXPECT_GT(shares.back(), 1 - 1e-9) << where;
      }
    }
  }
}

}  // namespace
