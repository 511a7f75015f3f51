#pragma once
// Scratch words for the product engine's buffers, taken from blocks the thread keeps and
// given back to them. A fresh page is a fault in which the kernel zeroes and maps it;
// glibc hands a freed block of more than 128 KiB back to the system (or trims the heap
// above it), so a buffer made and freed for every product, or for every case, is fresh
// pages every time. Kept blocks are pages already touched: a case's later products,
// and the cases after it, write there instead.
//
// The blocks kept are few and bounded (kKeptScratchBytes), so that a large case does
// not pin its scratch for the rest of the run; blocks past the bound are freed as
// before. A block taken holds whatever its last user wrote: every user writes each
// word before it reads it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/memory/large_allocator.hpp"

namespace solver {

// A thread keeps at most this many bytes of scratch blocks between uses (4 MiB: the
// scratch of a product tree of about 3 * 10^5 values, the blocks of the trees of fewer).
inline constexpr std::size_t kKeptScratchBytes = std::size_t{4} << 20;

// A block of at least `count` 32-bit words, left uninitialised (what an earlier user
// of the block wrote), the thread's own until it is destroyed or moved from.
class ScratchWords {
 public:
  // No block.
  ScratchWords() = default;

  // The smallest kept block of this thread that holds count words, else a new one
  // (MakeLargeBuffer) made after every kept block, each smaller than count, is freed:
  // kept blocks never add to what a request needs, so it fails (std::bad_alloc) only
  // where it would without them. count = 0: no block. O(1) besides the allocation and
  // releases.
  explicit ScratchWords(std::size_t count);

  // Gives the block back to the kept blocks of the thread that destroys it, or frees it
  // where the bound or the few places for blocks are full. O(1) besides the release.
  ~ScratchWords();

  ScratchWords(ScratchWords&& other) noexcept;
  ScratchWords& operator=(ScratchWords&& other) noexcept;
  ScratchWords(const ScratchWords&) = delete;
  ScratchWords& operator=(const ScratchWords&) = delete;

  // The first count words of the block (count as constructed; empty for no block), the
  // block holding capacity_ >= count. O(1).
  std::span<std::uint32_t> Words() const { return {block_.get(), count_}; }

 private:
  LargeBuffer<std::uint32_t> block_;
  std::size_t capacity_ = 0;
  std::size_t count_ = 0;
};

// Frees the calling thread's kept blocks. O(1) besides the releases.
void FreeKeptScratch() noexcept;

// The bytes of the calling thread's kept blocks, for tests. O(1).
std::size_t KeptScratchBytes() noexcept;

}  // namespace solver
