#pragma once
// Memory for the solver's large buffers: a case's values, the product tree's rows,
// scratch and kept transforms. Each 4 KiB page first written is a fault in which the
// kernel zeroes and maps it; a buffer that the kernel backs with 2 MiB pages takes up
// to 512 times fewer (a case of 10^7 values: 131,000 faults down to 12,000).
// Linux gives such pages to anonymous memory only where asked (transparent_hugepage
// "madvise", the common default) and only for the 2 MiB-aligned stretches of it, so a
// large block is aligned to 2 MiB and advised as a candidate.
// Everything else is std::allocator's: the memory comes from ::operator new, so a
// failed allocation calls the new handler and throws std::bad_alloc as any new does.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace solver {

// Blocks of at least this many bytes are large: the transparent huge page of x86-64
// and of 4 KiB-page arm64, which is also their alignment.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{1} << 21;

// kLargeBlockBytes <= bytes <= PTRDIFF_MAX (libstdc++'s aligned operator new rounds the
// size up to the alignment, which wraps to 0 near SIZE_MAX and then succeeds):
// ::operator new(bytes, std::align_val_t{kLargeBlockBytes}),
// then madvise(MADV_HUGEPAGE) on the block where <sys/mman.h> has it (Linux); the
// advice is a hint, and its failure is ignored. Throws what that operator new throws
// (std::bad_alloc once the new handler, if any, gives up). O(1) besides the allocation.
void* AllocateLarge(std::size_t bytes);

// Frees a block of AllocateLarge(bytes), the same bytes. O(1) besides the release.
void DeallocateLarge(void* block, std::size_t bytes) noexcept;

// Faults in for writing the pages that hold [begin, begin + bytes), memory allocated
// and not freed, as a first write to each would, changing no byte
// (madvise(MADV_POPULATE_WRITE) where <sys/mman.h> has it, else nothing): so that the
// thread that calls it, not the one that writes the bytes next, takes the faults and the
// kernel's zeroing of the pages. A hint: its failure is ignored, and the pages are then
// faulted in when written. O(pages).
void FaultInForWriting(void* begin, std::size_t bytes) noexcept;

// std::allocator, but for blocks of at least kLargeBlockBytes, which AllocateLarge gives.
// Stateless: every LargeAllocator frees every other's blocks.
template <typename T>
class LargeAllocator {
 public:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned types take std::allocator's path only");
  using value_type = T;

  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}

  // n elements, uninitialised. n > max_size() throws as std::allocator does
  // (std::bad_array_new_length past SIZE_MAX / sizeof(T), std::bad_alloc below);
  // n = 0 gives a block of no elements, not null. O(1) besides the allocation.
  T* allocate(std::size_t n) {
    // Up to max_size(), n sizeof(T) <= PTRDIFF_MAX does not wrap.
    if (n > max_size() || n * sizeof(T) < kLargeBlockBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }

  // Frees allocate(n)'s block, the same n. O(1) besides the release.
  void deallocate(T* block, std::size_t n) noexcept {
    if (n * sizeof(T) < kLargeBlockBytes) return std::allocator<T>().deallocate(block, n);
    DeallocateLarge(block, n * sizeof(T));
  }

  // PTRDIFF_MAX / sizeof(T), past which std::allocator<T>::allocate throws (its max_size
  // of C++17; allocator_traits' of C++20 says SIZE_MAX / sizeof(T)).
  static constexpr std::size_t max_size() noexcept {
    return static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(T);
  }

  friend bool operator==(const LargeAllocator&, const LargeAllocator&) noexcept { return true; }
};

template <typename T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// Frees a LargeBuffer's block of `count` elements.
template <typename T>
class LargeBufferDelete {
 public:
  LargeBufferDelete() = default;
  explicit LargeBufferDelete(std::size_t count) : count_(count) {}
  void operator()(T* block) const noexcept { LargeAllocator<T>().deallocate(block, count_); }

 private:
  std::size_t count_ = 0;
};

// A buffer of elements left uninitialised, as std::make_unique_for_overwrite<T[]> gives:
// pages that are never written are never touched.
template <typename T>
using LargeBuffer = std::unique_ptr<T[], LargeBufferDelete<T>>;

// count elements, uninitialised (T is trivial: nothing to construct or destroy); throws
// as LargeAllocator<T>::allocate(count). O(1) besides the allocation.
template <typename T>
LargeBuffer<T> MakeLargeBuffer(std::size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  return LargeBuffer<T>(LargeAllocator<T>().allocate(count), LargeBufferDelete<T>(count));
}

}  // namespace solver
