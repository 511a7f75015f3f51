// libFuzzer target: NumberReader, through ScanAll with blocks of several sizes, reads
// every input exactly as the byte-at-a-time ScanAllReference does (the same tokens,
// values, locations, offending bytes and ending status), and so does its batch read
// through ScanAllInBatches (as far as a batch's locations are known); any difference
// traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "tests/testing/number_scan.hpp"

namespace {

void Print(const char* what, const std::vector<test_support::Token>& tokens) {
  std::fprintf(stderr, "%s:\n", what);
  for (const test_support::Token& t : tokens)
    std::fprintf(stderr, "  status %d value %lld line %llu column %llu found %d\n", static_cast<int>(t.status),
                 static_cast<long long>(t.value), static_cast<unsigned long long>(t.location.line),
                 static_cast<unsigned long long>(t.location.column), t.found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const std::vector<test_support::Token> expected = test_support::ScanAllReference(bytes);
  // Blocks that split numerals and eight-byte groups everywhere, and one larger than
  // any input.
  for (const std::size_t block_size : {1, 2, 3, 7, 8, 9, 17, 64, 1 << 16}) {
    const std::vector<test_support::Token> got = test_support::ScanAll(bytes, block_size);
    if (got != expected) {
      std::fprintf(stderr, "ScanAll with blocks of %zu bytes differs from ScanAllReference\n", block_size);
      Print("expected", expected);
      Print("got", got);
      __builtin_trap();
    }
    // One number a batch, batches of mixed sizes, and one batch for the whole input.
    const std::vector<std::vector<std::size_t>> batch_sizes = {{1}, {2, 5, 1, 3}, {size + 1}};
    for (const std::vector<std::size_t>& batches : batch_sizes) {
      const std::vector<test_support::Token> batched = test_support::ScanAllInBatches(bytes, block_size, batches);
      const std::vector<test_support::Token> kept = test_support::KeepBatchEndLocations(expected, batches);
      if (batched == kept) continue;
      std::fprintf(stderr,
                   "ScanAllInBatches with blocks of %zu bytes, batches of %zu... differs from ScanAllReference\n",
                   block_size, batches[0]);
      Print("expected", kept);
      Print("got", batched);
      __builtin_trap();
    }
  }
  return 0;
}
