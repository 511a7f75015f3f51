#include "solver/memory/large_allocator.hpp"

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace solver {

void* AllocateLarge(std::size_t bytes) {
  void* block = ::operator new (bytes, std::align_val_t{kLargeBlockBytes});
#if defined(MADV_HUGEPAGE)
  // The block starts a page; madvise takes whole pages, so the advice may reach past
  // the block's end into its last page, where it is as harmless.
  static_cast<void>(madvise(block, bytes, MADV_HUGEPAGE));
#endif
  return block;
}

// The unsized aligned delete: clang before 19 declares the sized one only with
// -fsized-deallocation.
void DeallocateLarge(void* block, std::size_t) noexcept {
  ::operator delete (block, std::align_val_t{kLargeBlockBytes});
}

}  // namespace solver
