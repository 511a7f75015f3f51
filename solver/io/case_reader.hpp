#pragma once
// The solver's input read case by case. A case is a header of two numbers, the count N
// and the modulus M, followed by max(N, 1) values (a case with N <= 0 still has one).
// The input ends at a header whose exact sum N + M is <= 0, taken without wrap-around
// (so -2^63 and -1 end it, and 2^63 - 1 and 1 do not), or at the end of the input where
// a header would start. Everything else that stops reading is a fault: a token that is
// not a number, the end of the input inside a case, a failed read, and M = 0 with
// N >= 2, which is found at the header, before any of the case's values is read.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "solver/io/number_reader.hpp"
#include "solver/memory/large_allocator.hpp"

namespace solver {

struct CaseHeader {
  Location location;         // of the count's first byte
  std::int64_t count = 0;    // N as read
  std::int64_t modulus = 0;  // M as read
  // max(N, 1), the number of values the case holds: 1 <= result <= 2^63 - 1.
  std::uint64_t ValueCount() const { return count < 1 ? 1 : static_cast<std::uint64_t>(count); }
};

// "line L, column C: out of memory in a case of <count> values" at header, made
// without allocating in an array of its own (NUL-terminated). O(1).
std::array<char, 128> OutOfMemoryReport(const CaseHeader& header);

enum class CaseStatus {
  kCase,   // a whole case was read
  kEnd,    // a terminating header, or the end of the input where a header would start
  kFault,  // see CaseReader::Fault
};

class CaseReader {
 public:
  // numbers must outlive the case reader.
  explicit CaseReader(NumberReader& numbers) : numbers_(numbers) {}

  // Reads the next case: its header into Header(), its values into values, which is
  // cleared first and grows with the values read (a header's N alone never sizes it,
  // so a false count costs no memory; solver/memory/large_allocator.hpp for why its
  // allocator). Returns kCase, kEnd, or kFault with the message
  // in Fault(); after kEnd or kFault it must not be called again. Throws what
  // values.push_back throws (std::bad_alloc); Header() then names the case.
  // O(bytes consumed).
  CaseStatus Next(LargeVector<std::int64_t>& values);

  // The two halves of Next: NextHeader reads the header (into Header()) and returns
  // kCase when the case's values follow, else as Next; then NextValues reads the values
  // as Next, or SkipPlainValues leaves them unread when they are plain
  // (NumberReader::SkipPlainNumbers) and returns their bytes, which read as Next would
  // read them, valid until the next call; when they are not, it returns an empty span
  // and consumes nothing, and NextValues is to read them. The complexities are Next's.
  CaseStatus NextHeader();
  CaseStatus NextValues(LargeVector<std::int64_t>& values);

  // NextValues from where an earlier call left off: reads the case's next values on to
  // the end of values until it holds up_to of them, values.size() <= up_to <=
  // Header().ValueCount(), or a fault (whose message counts the values.size() read by
  // then). The same reading and the same complexity as NextValues.
  CaseStatus ReadValues(LargeVector<std::int64_t>& values, std::uint64_t up_to);
  std::span<const unsigned char> SkipPlainValues() { return numbers_.SkipPlainNumbers(header_.ValueCount()); }

  // The header of the case last begun: after kCase, after a kFault at a value or at a
  // zero modulus, and after an exception from Next. O(1).
  const CaseHeader& Header() const { return header_; }

  // After kFault: the message as the solver prints it after "solver: ", either
  // "line L, column C: <what>" (at the offending byte, the end of the input, or for a
  // zero modulus the header) or "read error: <reason>". O(1).
  const std::string& Fault() const { return fault_; }

  // OutOfMemoryReport(Header()): the report when the case cannot be held or folded in
  // the memory left, made without allocating since no memory may be left. O(1).
  std::array<char, 128> OutOfMemory() const { return OutOfMemoryReport(header_); }

 private:
  // Where a read that did not give a number was: at the count, at the modulus, or at
  // a value after values_read of them.
  enum class Place { kCount, kModulus, kValue };
  // Sets fault_ for a read that returned status (not kNumber, and not kEnd at the
  // count, which is no fault) and returns kFault.
  [[gnu::cold, gnu::noinline]] CaseStatus ReadFault(ReadStatus status, Place place, std::uint64_t values_read);
  [[gnu::cold, gnu::noinline]] CaseStatus ZeroModulusFault();

  // Values read into the vector's room at once: at most kBatch (2 KiB, which resize
  // clears with plain vector stores; glibc's memset turns to rep stosb above it), and at
  // least kBatchAtLeast, below which one at a time costs less than a batch's set-up.
  static constexpr std::size_t kBatch = 256;
  static constexpr std::size_t kBatchAtLeast = 4;

  NumberReader& numbers_;
  CaseHeader header_;
  std::string fault_;
};

// Inline, since they run for every case and the loop for every value.
inline CaseStatus CaseReader::Next(LargeVector<std::int64_t>& values) {
  const CaseStatus status = NextHeader();
  return status == CaseStatus::kCase ? NextValues(values) : status;
}

inline CaseStatus CaseReader::NextHeader() {
  std::int64_t count = 0, modulus = 0;
  ReadStatus status = numbers_.Next(count);
  if (status == ReadStatus::kEnd) return CaseStatus::kEnd;
  if (status != ReadStatus::kNumber) return ReadFault(status, Place::kCount, 0);
  const Location location = numbers_.TokenLocation();
  status = numbers_.Next(modulus);
  if (status != ReadStatus::kNumber) return ReadFault(status, Place::kModulus, 0);
  // The exact sum in 128 bits: with both near +-2^63 it leaves the int64 range.
  if (static_cast<__int128>(count) + modulus <= 0) return CaseStatus::kEnd;
  header_ = {location, count, modulus};
  if (modulus == 0 && count >= 2) return ZeroModulusFault();
  return CaseStatus::kCase;
}

inline CaseStatus CaseReader::NextValues(LargeVector<std::int64_t>& values) {
  values.clear();
  return ReadValues(values, header_.ValueCount());
}

inline CaseStatus CaseReader::ReadValues(LargeVector<std::int64_t>& values, std::uint64_t up_to) {
  while (values.size() < up_to) {
    const std::size_t size = values.size();
    if (size == values.capacity() || up_to - size < kBatchAtLeast) {
      // Full, or a few values left: the next value alone, pushed back (which grows a
      // full vector as one value at a time would).
      std::int64_t x = 0;
      const ReadStatus status = numbers_.Next(x);
      if (status != ReadStatus::kNumber) return ReadFault(status, Place::kValue, size);
      values.push_back(x);
      continue;
    }
    // Room for more: read straight into it, in batches small enough to stay in cache
    // while resize clears them and the numbers overwrite them. No allocation.
    const std::size_t count = std::min({up_to - size, values.capacity() - size, kBatch});
    values.resize(size + count);
    std::size_t read;
    const ReadStatus status = numbers_.Read({values.data() + size, count}, read);
    if (status != ReadStatus::kNumber) {
      values.resize(size + read);
      return ReadFault(status, Place::kValue, size + read);
    }
  }
  return CaseStatus::kCase;
}

}  // namespace solver
