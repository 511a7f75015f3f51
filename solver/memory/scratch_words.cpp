#include "solver/memory/scratch_words.hpp"

#include <array>
#include <utility>

namespace solver {
namespace {

// A block kept between uses, capacity words (0: the place is empty).
struct KeptBlock {
  LargeBuffer<std::uint32_t> block;
  std::size_t capacity = 0;
};

// The thread's kept blocks: a tree takes at most four at once (its rows, its scratch, a
// product's transforms in blocks and their chunk), and a few more hold the smaller ones
// of the cases before.
struct KeptBlocks {
  std::array<KeptBlock, 8> places;
  std::size_t bytes = 0;  // sum of the places' capacities, in bytes, <= kKeptScratchBytes
};

KeptBlocks& Kept() noexcept {
  thread_local KeptBlocks kept;
  return kept;
}

void Free(KeptBlocks& kept, KeptBlock& place) noexcept {
  kept.bytes -= place.capacity * sizeof(std::uint32_t);
  place.block.reset();
  place.capacity = 0;
}

}  // namespace

ScratchWords::ScratchWords(std::size_t count) : count_(count) {
  if (count == 0) return;
  KeptBlocks& kept = Kept();
  KeptBlock* best = nullptr;
  for (KeptBlock& place : kept.places)
    if (place.capacity >= count && place.block != nullptr && (best == nullptr || place.capacity < best->capacity))
      best = &place;
  if (best != nullptr) {
    kept.bytes -= best->capacity * sizeof(std::uint32_t);
    block_ = std::move(best->block);
    capacity_ = std::exchange(best->capacity, 0);
    return;
  }
  // Every kept block is smaller than count: freed before the new one is made, so that
  // kept blocks never add to the memory a request needs.
  FreeKeptScratch();
  block_ = MakeLargeBuffer<std::uint32_t>(count);
  capacity_ = count;
}

ScratchWords::~ScratchWords() {
  if (block_ == nullptr) return;
  KeptBlocks& kept = Kept();
  const std::size_t bytes = capacity_ * sizeof(std::uint32_t);
  if (kept.bytes + bytes > kKeptScratchBytes) return;  // freed with block_
  for (KeptBlock& place : kept.places) {
    if (place.block != nullptr) continue;
    place.block = std::move(block_);
    place.capacity = capacity_;
    kept.bytes += bytes;
    return;
  }
}

ScratchWords::ScratchWords(ScratchWords&& other) noexcept
    : block_(std::move(other.block_)),
      capacity_(std::exchange(other.capacity_, 0)),
      count_(std::exchange(other.count_, 0)) {}

ScratchWords& ScratchWords::operator=(ScratchWords&& other) noexcept {
  if (this != &other) {
    ScratchWords old(std::move(*this));
    block_ = std::move(other.block_);
    capacity_ = std::exchange(other.capacity_, 0);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

void FreeKeptScratch() noexcept {
  KeptBlocks& kept = Kept();
  for (KeptBlock& place : kept.places) Free(kept, place);
}

std::size_t KeptScratchBytes() noexcept { return Kept().bytes; }

}  // namespace solver
