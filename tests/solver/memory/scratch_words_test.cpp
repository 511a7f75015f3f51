#include "solver/memory/scratch_words.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <utility>

namespace {

using solver::KeptScratchBytes;
using solver::kKeptScratchBytes;
using solver::ScratchWords;

constexpr std::size_t kWordsKept = kKeptScratchBytes / sizeof(std::uint32_t);

// Each test starts and ends with no kept block on its thread.
class ScratchWordsTest : public testing::Test {
 protected:
  void SetUp() override { solver::FreeKeptScratch(); }
  void TearDown() override { solver::FreeKeptScratch(); }
};

// A block given back is the next request's that it holds, with what was written in it
// (the users write before they read), and the smallest of the kept blocks that holds a
// request is the one taken.
TEST_F(ScratchWordsTest, TakesTheSmallestKeptBlockThatHolds) {
  const std::uint32_t* small_block = nullptr;
  const std::uint32_t* large_block = nullptr;
  {
    const ScratchWords small(1000), large(5000);
    small.Words()[999] = 7;
    small_block = small.Words().data();
    large_block = large.Words().data();
    EXPECT_EQ(small.Words().size(), 1000u);
    EXPECT_EQ(large.Words().size(), 5000u);
  }
  EXPECT_EQ(KeptScratchBytes(), 6000 * sizeof(std::uint32_t));
  {
    const ScratchWords a(900);  // the block of 1,000
    EXPECT_EQ(a.Words().data(), small_block);
    EXPECT_EQ(a.Words().size(), 900u);
    EXPECT_EQ(a.Words().data()[999], 7u);
    const ScratchWords b(900);  // the block of 5,000, the only one left
    EXPECT_EQ(b.Words().data(), large_block);
    EXPECT_EQ(KeptScratchBytes(), 0u);
  }
  EXPECT_EQ(KeptScratchBytes(), 6000 * sizeof(std::uint32_t));
}

// A request no kept block holds frees them all before its own block is made; a block
// past the bound, and none, is never kept; a thread's blocks are its own.
TEST_F(ScratchWordsTest, KeptWithinTheBound) {
  { const ScratchWords a(1000), b(2000); }
  EXPECT_EQ(KeptScratchBytes(), 3000 * sizeof(std::uint32_t));
  {
    const ScratchWords c(3000);
    EXPECT_EQ(KeptScratchBytes(), 0u);
  }
  EXPECT_EQ(KeptScratchBytes(), 3000 * sizeof(std::uint32_t));
  { const ScratchWords whole(kWordsKept); }
  EXPECT_EQ(KeptScratchBytes(), kKeptScratchBytes);
  { const ScratchWords past(kWordsKept + 1); }
  EXPECT_EQ(KeptScratchBytes(), 0u);
  {
    const ScratchWords none(0);
    EXPECT_TRUE(none.Words().empty());
  }
  EXPECT_EQ(KeptScratchBytes(), 0u);
  { const ScratchWords b(kWordsKept - 999), a(1000); }  // b goes back second, past the bound
  EXPECT_EQ(KeptScratchBytes(), 1000 * sizeof(std::uint32_t));
  std::size_t other_thread = 1;
  std::thread([&other_thread] { other_thread = KeptScratchBytes(); }).join();
  EXPECT_EQ(other_thread, 0u);
}

// Moved blocks go back once, from their last owner.
TEST_F(ScratchWordsTest, MovedBlocksGoBackOnce) {
  {
    ScratchWords a(1000);
    ScratchWords b(std::move(a));
    EXPECT_TRUE(a.Words().empty());  // NOLINT(bugprone-use-after-move): moved from, empty
    ScratchWords c(2000);
    c = std::move(b);  // c's block of 2,000 goes back here
    EXPECT_EQ(KeptScratchBytes(), 2000 * sizeof(std::uint32_t));
    EXPECT_EQ(c.Words().size(), 1000u);
  }
  EXPECT_EQ(KeptScratchBytes(), 3000 * sizeof(std::uint32_t));
}

}  // namespace
