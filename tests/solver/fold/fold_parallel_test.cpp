#include "solver/fold/fold_parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/parallel/workers.hpp"
#include "tests/testing/kernels.hpp"

namespace {

using solver::cpu::IsaLevel;
using Table = std::vector<std::int64_t>;

// Full-range values, or small ones of both signs (which keep the entries small
// for a while and so take other paths through the kernels), fixed seed per
// case.
Table RandomValues(std::size_t n, bool small, unsigned seed) {
  std::mt19937_64 random(seed);
  Table values(n);
  for (auto& v : values) v = small ? static_cast<std::int64_t>(random() % 7) - 3 : static_cast<std::int64_t>(random());
  return values;
}

// One modulus per band and width class (fold_kernel.cpp), both signs, INT64_MIN
// too.
constexpr std::int64_t kModuli[] = {1,
                                    -2,
                                    1000,
                                    32768,
                                    1'000'000'007,
                                    -(std::int64_t{1} << 40) + 87,
                                    (std::int64_t{1} << 62),
                                    (std::int64_t{1} << 62) + 135,
                                    INT64_MIN};

// Sizes at the edges: below, at and above the parallel threshold; a last tile
// of one column and of a full width (tile widths 512 at these sizes on 1 to 7
// threads: tile 0 ends at column 512, tile t at t * 512 + 512); a part band at
// the end, and a last band full (values 2 ... n - 1 in bands of 256: n = 4098,
// 4610) or of one value (4611).
constexpr std::size_t kSizes[] = {2, 100, 4095, 4096, 4097, 4098, 4609, 4610, 4611, 5121, 6000, 9000};

class FoldParallelTest : public testing::TestWithParam<std::tuple<IsaLevel, unsigned>> {
 protected:
  void SetUp() override {
    if (!solver::cpu::LevelSupported(std::get<0>(GetParam()))) {
      GTEST_SKIP() << test_support::WhyUnsupported(std::get<0>(GetParam()));
    }
  }
};

// The one-thread fold of the same level is the reference here: it is tested
// against FoldTableReference itself (fold_kernel_test.cpp), which one case
// checks again. The tiling does not depend on the level, so the levels below
// the CPU's own (slower, and only their kernels differ) take two of the sizes.
TEST_P(FoldParallelTest, SameTableAsOneThread) {
  const auto [level, threads] = GetParam();
  solver::Workers workers(threads);
  ASSERT_EQ(workers.Count(), threads);
  const bool own_level = level == solver::cpu::ThisCpuLevel();
  unsigned seed = 1;
  for (const std::size_t n : kSizes) {
    if (!own_level && n != 4097 && n != 5121) continue;
    for (const std::int64_t m : kModuli) {
      for (const bool small : {false, true}) {
        if (small && !own_level) continue;
        const Table values = RandomValues(n, small, seed++);
        ASSERT_EQ(solver::FoldTableParallel(level, values, m, workers), solver::FoldTableWith(level, values, m))
            << "n = " << n << ", m = " << m << (small ? ", small values" : "");
      }
    }
  }
  const Table values = RandomValues(4700, false, 99);
  EXPECT_EQ(solver::FoldTableParallel(level, values, 1'000'000'007, workers),
            solver::FoldTableReference(values, 1'000'000'007));
}

// Tiles wider than the smallest, and more of them than threads, at a larger
// size.
TEST_P(FoldParallelTest, LargerTables) {
  const auto [level, threads] = GetParam();
  if (level != solver::cpu::ThisCpuLevel()) GTEST_SKIP() << "run at the CPU's own level only";
  solver::Workers workers(threads);
  const Table values = RandomValues(40'001, false, 7);
  EXPECT_EQ(solver::FoldTableParallel(level, values, 998'244'353, workers),
            solver::FoldTableWith(level, values, 998'244'353));
}

// More threads than tiles: the fold runs on one thread per tile, the snake's
// period then as long as the tiles (sizes from 4,096 values, 8 tiles of 512
// columns, to 6,000, 12 tiles, the last of a part width), one modulus each.
TEST(FoldParallel, MoreThreadsThanTiles) {
  const IsaLevel level = solver::cpu::ThisCpuLevel();
  solver::Workers workers(13);
  if (workers.Count() < 13) GTEST_SKIP() << "only " << workers.Count() << " threads could be started";
  const std::tuple<std::size_t, std::int64_t> cases[] = {
      {4096, 1'000'000'007}, {4097, 32768}, {4609, INT64_MIN}, {6000, 998'244'353}};
  unsigned seed = 500;
  for (const auto& [n, m] : cases) {
    const Table values = RandomValues(n, false, seed++);
    ASSERT_EQ(solver::FoldTableParallel(level, values, m, workers), solver::FoldTableWith(level, values, m))
        << "n = " << n << ", m = " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(LevelsAndThreads, FoldParallelTest,
                         testing::Combine(testing::ValuesIn(solver::cpu::kIsaLevels), testing::Values(1u, 2u, 3u, 7u)),
                         [](const testing::TestParamInfo<std::tuple<IsaLevel, unsigned>>& info) {
                           return std::string(solver::cpu::LevelName(std::get<0>(info.param))) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "_threads";
                         });

// Workers run each k once per job, a job's exception comes back to the caller
// after every call has returned, and the workers serve later jobs after it.
TEST(Workers, RunsEachPartOnceAndPassesOnAFailure) {
  for (const unsigned threads : {1u, 2u, 3u, 7u}) {
    solver::Workers workers(threads);
    ASSERT_EQ(workers.Count(), threads);
    for (unsigned count = 1; count <= threads; ++count) {
      std::vector<int> calls(threads, 0);
      for (int job = 0; job < 50; ++job) workers.Run(count, [&](unsigned k) { ++calls[k]; });
      for (unsigned k = 0; k < threads; ++k) EXPECT_EQ(calls[k], k < count ? 50 : 0) << threads << " " << count;
    }
    std::vector<int> done(threads, 0);
    EXPECT_THROW(workers.Run(threads,
                             [&](unsigned k) {
                               done[k] = 1;
                               if (k == threads - 1) throw std::bad_alloc();
                             }),
                 std::bad_alloc);
    EXPECT_EQ(done, std::vector<int>(threads, 1));
    int after = 0;
    workers.Run(1, [&](unsigned) { ++after; });
    EXPECT_EQ(after, 1);
  }
}

// The shares cut [0, n) in order, each of ceil(n / count) items but the last ones,
// which are shorter or empty.
TEST(ShareOf, CutsTheItemsInOrder) {
  for (const std::size_t n : {0u, 1u, 5u, 7u, 8u, 1000u, 1001u}) {
    for (const unsigned count : {1u, 2u, 3u, 7u, 8u}) {
      const std::size_t run = (n + count - 1) / count;
      std::size_t next = 0;
      for (unsigned k = 0; k < count; ++k) {
        const solver::ItemRange share = solver::ShareOf(n, count, k);
        ASSERT_EQ(share.start, next) << "n = " << n << ", count " << count << ", k = " << k;
        ASSERT_LE(share.start, share.end);
        ASSERT_EQ(share.end - share.start, std::min(run, n - share.start));
        next = share.end;
      }
      EXPECT_EQ(next, n) << "n = " << n << ", count " << count;
    }
  }
}

}  // namespace
