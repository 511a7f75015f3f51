#pragma once
// Reading one large case's values on several threads: the reader takes blocks of
// kLargeInputBlockSize bytes, and each block's stretch up to its last white space is cut
// into a piece a thread (solver/io/plain_pieces.hpp), whose numbers are counted, and
// then read straight into the values' storage at the places the counts give. Whatever
// is not plain (a fault, or a byte that may be one), the number that a block's end
// cuts and the white space and numbers after the stretch are read as ever
// (CaseReader::ReadValues), so that the values, a fault's message and location, and
// what is left unread are those of one thread.

#include <cstddef>
#include <cstdint>

#include "solver/io/case_reader.hpp"
#include "solver/io/number_reader.hpp"
#include "solver/memory/large_allocator.hpp"
#include "solver/parallel/workers.hpp"

namespace solver {

// The blocks in which a large case is read on threads (blocks of 1 MiB and 512 KiB
// measured slower: bench/README.md).
inline constexpr std::size_t kLargeInputBlockSize = std::size_t{1} << 22;

// The least value count that is read on threads: below it the case is read as on one
// thread (at 2^17 values in {0, 1} the two take the same time: bench/README.md).
inline constexpr std::uint64_t kValuesOnThreadsAtLeast = std::uint64_t{1} << 17;

// A piece shorter than this is not worth a thread's wake-up: a stretch of bytes is cut
// into min(threads, bytes / kPieceBytesAtLeast) pieces, and is read as on one thread
// when that is below two.
inline constexpr std::size_t kPieceBytesAtLeast = std::size_t{1} << 16;

// CaseReader::NextValues for the case whose header cases has just read (NextHeader gave
// kCase) with numbers its reader: the same values, status and fault, and numbers left
// at the same place; with kValuesOnThreadsAtLeast values or more, the plain stretches
// are read on workers' threads, the reader widened to kLargeInputBlockSize for the
// rest of the run. values grows with the values read only (a false count costs no
// memory). Throws what NextValues throws (std::bad_alloc). O(bytes consumed), over
// workers.Count() threads for the plain stretches.
CaseStatus NextValuesOnThreads(CaseReader& cases, NumberReader& numbers, LargeVector<std::int64_t>& values,
                               Workers& workers);

}  // namespace solver
