#include "solver/memory/large_allocator.hpp"

#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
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

void FaultInForWriting(void* begin, std::size_t bytes) noexcept {
#if defined(MADV_POPULATE_WRITE)
  // madvise takes a page-aligned start: the page that holds begin. The pages reached are
  // all allocated, if only partly, so none is beyond the mapping.
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t start = first & ~(page - 1);
  if (bytes != 0)
    static_cast<void>(madvise(reinterpret_cast<void*>(start), first - start + bytes, MADV_POPULATE_WRITE));
#else
  static_cast<void>(begin);
  static_cast<void>(bytes);
#endif
}

}  // namespace solver
