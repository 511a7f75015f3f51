#include "solver/memory/large_allocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <string>

#include <sys/mman.h>

namespace {

using solver::kLargeBlockBytes;
using solver::LargeAllocator;

// The kernel's flags of the mapping that holds address (the VmFlags line of
// /proc/self/smaps: "hg" for one advised with MADV_HUGEPAGE), or none when no mapping
// holds it or the file cannot be read.
std::optional<std::string> MappingFlags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long long start = 0, end = 0;
    char dash = 0;
    std::istringstream fields(line);
    if (fields >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.substr(8) + " ";
    }
  }
  return std::nullopt;
}

bool Advised(const void* address) {
  const std::optional<std::string> flags = MappingFlags(address);
  return flags && flags->find(" hg ") != std::string::npos;
}

// True when an anonymous mapping advised with MADV_HUGEPAGE shows it in its flags. Under
// an emulator such as qemu-user madvise succeeds and is dropped, so no block ever shows it.
bool AdviceIsRecorded() {
  const std::size_t bytes = 2 * kLargeBlockBytes;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  const bool recorded = madvise(block, bytes, MADV_HUGEPAGE) == 0 && Advised(block);
  munmap(block, bytes);
  return recorded;
}

// First in the file: a large block freed into the C library's heap keeps its advice
// there, where later small blocks may lie (ctest runs each test in a process of its own).
TEST(LargeAllocator, BelowTheThresholdIsStdAllocators) {
  LargeAllocator<std::uint64_t> allocator;
  for (const std::size_t n : {std::size_t{1}, std::size_t{1000}, kLargeBlockBytes / 8 - 1}) {
    std::uint64_t* block = allocator.allocate(n);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::uint64_t), 0u);
    ASSERT_TRUE(MappingFlags(block).has_value()) << "no mapping found in /proc/self/smaps";
    EXPECT_FALSE(Advised(block)) << n << " elements";
    block[0] = 1;
    block[n - 1] = 2;
    allocator.deallocate(block, n);
  }
}

TEST(LargeAllocator, LargeBlocksAreAlignedAndAdvised) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
    GTEST_SKIP() << "the kernel has no transparent huge pages (/sys/kernel/mm/transparent_hugepage)";
  }
  if (!AdviceIsRecorded()) {
    GTEST_SKIP() << "madvise(MADV_HUGEPAGE) of a plain mapping leaves no \"hg\" flag in /proc/self/smaps here "
                    "(an emulator such as qemu-user drops the advice)";
  }
  LargeAllocator<std::uint32_t> allocator;
  // The least large block, one past a multiple of the alignment, and several of it.
  for (const std::size_t n : {kLargeBlockBytes / 4, kLargeBlockBytes / 4 + 1, 5 * kLargeBlockBytes / 4 + 3}) {
    std::uint32_t* block = allocator.allocate(n);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlockBytes, 0u) << n << " elements";
    EXPECT_TRUE(Advised(block)) << n << " elements: " << MappingFlags(block).value_or("no mapping");
    EXPECT_TRUE(Advised(block + n - 1)) << n << " elements, the last";
    for (std::size_t i = 0; i < n; i += 1024) block[i] = static_cast<std::uint32_t>(i);
    block[n - 1] = 7;
    allocator.deallocate(block, n);
  }
}

TEST(LargeAllocator, ZeroElementsGiveABlock) {
  LargeAllocator<std::uint64_t> allocator;
  std::uint64_t* block = allocator.allocate(0);
  EXPECT_NE(block, nullptr);
  allocator.deallocate(block, 0);
  const solver::LargeBuffer<std::uint32_t> buffer = solver::MakeLargeBuffer<std::uint32_t>(0);
  EXPECT_NE(buffer.get(), nullptr);
  solver::LargeVector<std::int64_t> values;
  EXPECT_TRUE(values.empty());
}

// A vector that grows through the threshold keeps its values, and its buffer is aligned
// once large.
TEST(LargeAllocator, VectorGrowsThroughTheThreshold) {
  solver::LargeVector<std::int64_t> values;
  const std::size_t n = 3 * kLargeBlockBytes / 8 + 5;
  for (std::size_t i = 0; i < n; ++i) values.push_back(static_cast<std::int64_t>(i * i) - 17);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % kLargeBlockBytes, 0u);
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(values[i], static_cast<std::int64_t>(i * i) - 17) << i;
  values.resize(10);
  values.shrink_to_fit();
  EXPECT_EQ(values.back(), 81 - 17);
}

TEST(LargeAllocator, BuffersAreWrittenAndFreed) {
  for (const std::size_t n : {std::size_t{16}, kLargeBlockBytes / 8, 3 * kLargeBlockBytes / 8 + 1}) {
    solver::LargeBuffer<std::uint64_t> buffer = solver::MakeLargeBuffer<std::uint64_t>(n);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = i;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += buffer[i];
    EXPECT_EQ(sum, n * (n - 1) / 2);
    buffer = solver::MakeLargeBuffer<std::uint64_t>(n / 2);  // the first freed by its own count
    buffer[n / 2 - 1] = 1;
  }
}

int handler_calls = 0;
void GiveUp() {
  ++handler_calls;
  std::set_new_handler(nullptr);
}

// A size no memory holds: the new handler is called, as by any new, and then
// std::bad_alloc thrown.
TEST(LargeAllocator, AnImpossibleSizeThrowsByTheNewHandlerPath) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's operator new reports a failed allocation and ends the program";
#endif
  LargeAllocator<std::uint64_t> allocator;
  handler_calls = 0;
  const std::new_handler before = std::set_new_handler(GiveUp);
  EXPECT_THROW(static_cast<void>(allocator.allocate(allocator.max_size())), std::bad_alloc);
  EXPECT_EQ(handler_calls, 1);
  std::set_new_handler(before);
}

// Past max_size(), std::allocator's exceptions, thrown before any allocation:
// std::bad_alloc, and past SIZE_MAX / sizeof(T) std::bad_array_new_length.
TEST(LargeAllocator, PastMaxSizeThrowsAsStdAllocator) {
  LargeAllocator<std::uint64_t> allocator;
  EXPECT_EQ(allocator.max_size(), static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 8);
  for (const std::size_t n : {allocator.max_size() + 1, std::numeric_limits<std::size_t>::max() / 8}) {
    try {
      static_cast<void>(allocator.allocate(n));
      ADD_FAILURE() << n << " elements: no exception";
    } catch (const std::bad_array_new_length&) {
      ADD_FAILURE() << n << " elements: std::bad_array_new_length";
    } catch (const std::bad_alloc&) {
    }
  }
  EXPECT_THROW(static_cast<void>(allocator.allocate(std::numeric_limits<std::size_t>::max() / 8 + 1)),
               std::bad_array_new_length);
  EXPECT_THROW(static_cast<void>(solver::MakeLargeBuffer<std::uint32_t>(std::size_t{1} << 61)), std::bad_alloc);
}

}  // namespace
