#pragma once
// Fast forms of FoldTableReference (solver/fold/fold.hpp): the same table, bit for bit,
// with the hardware division of each step replaced by a precomputed reciprocal of
// |m| (solver/fold/barrett.hpp). The first fold sees x_1 as read and takes the plain
// step; after it every entry is below |m| in magnitude, which the kernels rely on.

#include <cstdint>
#include <span>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/fold/barrett.hpp"

namespace solver {

// The edges of the bands of M = |m| that the fold's kernels are written for
// (fold_kernel.cpp gives each band's method and bound): below kFoldSmallBelow a sum's
// high half is folded down first, as the quotient estimates need M >= 2^15; above
// kFoldCompareAbove the quotient is 0 or 1, found by one comparison.
inline constexpr std::uint64_t kFoldSmallBelow = std::uint64_t{1} << 15;
inline constexpr std::uint64_t kFoldCompareAbove = std::uint64_t{1} << 62;

// Told how far a long fold has come, for a progress line (solver/progress_line.hpp).
class FoldProgress {
 public:
  // Values 0 ... done - 1 of n are folded (0 < done <= n): called every 4,096 values or
  // so, on the thread that called the fold.
  virtual void Folded(std::size_t done, std::size_t n) = 0;

 protected:
  ~FoldProgress() = default;
};

// Same contract as FoldTableReference: values.size() >= 1, m != 0 when
// values.size() >= 2; returns values.size() entries, equal to FoldTableReference's.
// Runs the kernels of level's table (solver/fold/fold_kernel.cpp says which serves
// which |m|), so that tests and benchmarks can run every level the CPU supports, and
// tells progress, if given, how far it has come. Requires cpu::LevelSupported(level).
// O(n^2) time, O(n) memory.
std::vector<std::int64_t> FoldTableWith(cpu::IsaLevel level, std::span<const std::int64_t> values, std::int64_t m,
                                        FoldProgress* progress = nullptr);

// FoldTableWith(cpu::ThisCpuLevel(), values, m).
std::vector<std::int64_t> FoldTable(std::span<const std::int64_t> values, std::int64_t m);

// FoldTable(values, m) written over the values: on return they hold the table, and
// the result is its largest entry (MaxEntry). Each value is read before its place takes
// an entry. Same requirements and time, no memory.
std::int64_t FoldInPlace(std::span<std::int64_t> values, std::int64_t m);

// The pieces of the fold for the parallel one (solver/fold/fold_parallel.hpp), which
// cuts each row into tiles: the same kernels and steps, so the same entries.

// A vector row kernel (solver/fold/fold_kernels.hpp), or nullptr for the portable steps.
using RowKernel = std::size_t (*)(std::int64_t*, std::size_t, std::int64_t, const Barrett&);

// The modulus and the row kernel of a fold, chosen once per case.
struct RowFold {
  Barrett barrett;
  RowKernel kernel;  // the kernel of level's table for |m|'s band, or nullptr
  bool compare;      // Reduction::kCompare (|m| > 2^62), else kBarrett
};

// The RowFold that FoldTableWith(level, ., m) folds with. m != 0; requires
// cpu::LevelSupported(level). O(1).
RowFold MakeRowFold(cpu::IsaLevel level, std::int64_t m);

// a[j] = (a[j-1] * x + a[j]) rem m for j = top down to 1, each old a[j-1] read before
// it is rewritten; a[0] is read, not written. Requires |a[j]| < |m| for 0 <= j <= top
// (a table after its first fold; a new top entry is 0). O(top).
void FoldRowDown(const RowFold& fold, std::int64_t* a, std::size_t top, std::int64_t x);

// (first + x) rem m, the fold's step of entry 0. O(1).
std::int64_t FoldFirstEntry(const RowFold& fold, std::int64_t first, std::int64_t x);

}  // namespace solver
