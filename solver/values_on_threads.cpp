#include "solver/values_on_threads.hpp"

#include <algorithm>
#include <bit>
#include <vector>

#include "solver/io/plain_pieces.hpp"
#include "solver/memory/large_allocator.hpp"

namespace solver {

namespace {

// The values read at a time as on one thread in a block too small to share out, between
// looks at whether the reader has taken the next block.
constexpr std::uint64_t kSerialRun = 256;

// values.resize(new_size), new_size >= values.size(), with the pages that it writes
// first faulted in on workers' threads, a share of kLargeBlockBytes pages each (a fault
// and the kernel's zeroing of a page cost more than resize's clearing of it), and,
// where it grows the storage, to the power of two at or above new_size, the capacity
// that reading one value at a time reaches (push_back doubles it from 1), so that the
// memory is that of one thread and a value pushed back next rarely finds the storage
// full; the values are copied over on the threads. Throws std::bad_alloc as resize,
// with values unchanged. O(new_size) over workers.Count() threads, and resize's
// clearing of the new values on the calling one.
void ResizeOnThreads(LargeVector<std::int64_t>& values, std::size_t new_size, Workers& workers) {
  const std::size_t size = values.size();
  const bool grows = new_size > values.capacity();
  LargeVector<std::int64_t> grown;
  if (grows) grown.reserve(std::bit_ceil(new_size));  // new_size <= 2^60: no wrap
  LargeVector<std::int64_t>& target = grows ? grown : values;
  // The bytes first written: all of a new block, else those past the values.
  const std::size_t from = grows ? 0 : size;
  auto* const begin = reinterpret_cast<unsigned char*>(target.data() + from);
  const std::size_t bytes = (new_size - from) * sizeof(std::int64_t);
  const std::size_t pages = (bytes + kLargeBlockBytes - 1) / kLargeBlockBytes;
  const auto threads = static_cast<unsigned>(std::clamp<std::size_t>(pages, 1, workers.Count()));
  workers.Run(threads, [&](unsigned k) {
    const ItemRange share = ShareOf(pages, threads, k);
    const std::size_t start = share.start * kLargeBlockBytes, end = std::min(bytes, share.end * kLargeBlockBytes);
    if (start < end) FaultInForWriting(begin + start, end - start);
  });
  target.resize(new_size);
  if (!grows) return;
  workers.Run(threads, [&](unsigned k) {
    const ItemRange share = ShareOf(size, threads, k);
    std::copy(values.data() + share.start, values.data() + share.end, grown.data() + share.start);
  });
  values.swap(grown);
}

}  // namespace

CaseStatus NextValuesOnThreads(CaseReader& cases, NumberReader& numbers, LargeVector<std::int64_t>& values,
                               Workers& workers) {
  const std::uint64_t value_count = cases.Header().ValueCount();
  if (value_count < kValuesOnThreadsAtLeast || workers.Count() < 2) return cases.NextValues(values);
  numbers.Widen(kLargeInputBlockSize);
  values.clear();
  std::vector<const unsigned char*> cuts(workers.Count() + 1);
  std::vector<PlainCount> counts(workers.Count());
  std::vector<std::uint64_t> firsts(workers.Count());
  while (values.size() < value_count) {
    const std::uint64_t block = numbers.BlockOffset();
    const std::span<const unsigned char> in_hand = numbers.BytesInHand();
    const unsigned char* const stretch_end = PastLastSpace(in_hand.data(), in_hand.data() + in_hand.size());
    const auto stretch = static_cast<std::size_t>(stretch_end - in_hand.data());
    const auto pieces = static_cast<unsigned>(std::min<std::size_t>(stretch / kPieceBytesAtLeast, workers.Count()));
    if (pieces < 2) {
      // A block too small to share out (the first, or one from a pipe): as on one thread,
      // to the first numbers of the next block.
      while (values.size() < value_count && numbers.BlockOffset() == block) {
        const CaseStatus status = cases.ReadValues(values, std::min(value_count, values.size() + kSerialRun));
        if (status != CaseStatus::kCase) return status;
      }
      continue;
    }
    CutAtSpaces(in_hand.data(), stretch_end, pieces, cuts.data());
    workers.Run(pieces, [&](unsigned k) { counts[k] = CountPlainNumbers(cuts[k], cuts[k + 1]); });
    // The pieces read here: the plain ones up to the case's end, which may cut the last of
    // them short; the first that is not plain, and all after it, are read as ever.
    const std::uint64_t left = value_count - values.size();
    std::uint64_t taken = 0;
    unsigned read_pieces = 0;
    for (; read_pieces < pieces && counts[read_pieces].plain && taken < left; ++read_pieces) {
      firsts[read_pieces] = taken;
      counts[read_pieces].numbers = std::min(counts[read_pieces].numbers, left - taken);
      taken += counts[read_pieces].numbers;
    }
    if (taken != 0) {
      const std::size_t size = values.size();
      ResizeOnThreads(values, size + taken, workers);
      std::int64_t* const out = values.data() + size;
      workers.Run(read_pieces, [&](unsigned k) { ReadPlainNumbers(cuts[k], counts[k].numbers, out + firsts[k]); });
      // Plain, and the last one's digits end before the stretch's end, so before the
      // block's: the skip consumes them all, as reading them would.
      numbers.SkipPlainNumbers(taken);
    }
    if (values.size() == value_count) break;
    // A piece that is not plain: its fault, or the case's end before it, is found as on
    // one thread.
    if (read_pieces < pieces) return cases.ReadValues(values, value_count);
    // The rest of the block, after its last white space, one value at a time as on one
    // thread, up to the number that its end cuts, or when none, the first of the next
    // block.
    while (values.size() < value_count && numbers.BlockOffset() == block) {
      const CaseStatus status = cases.ReadValues(values, values.size() + 1);
      if (status != CaseStatus::kCase) return status;
    }
  }
  return CaseStatus::kCase;
}

}  // namespace solver
