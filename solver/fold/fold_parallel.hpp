#pragma once
// The fold of solver/fold/fold_kernel.hpp on several threads, as a pipeline
// over tiles of the table's columns.
//
// Entry j of the table takes, at value x_i (i > j), the step a[j] = (a[j-1] x_i
// + a[j]) rem m from the entries after x_{i-1}: it needs its own and its left
// neighbour's, no more. So the columns are cut into tiles of a few thousand
// entries, each held apart with one more slot in front for the column to its
// left, and the values into bands of a few hundred. A tile folds a band of values
// into its columns alone; for each value it first puts the old entry of its
// last column in a handoff ring for the tile to its right, which takes it into
// its front slot before the same value. Every entry takes the same steps in the
// same order as in the one-thread fold, with the same kernels: the table is the
// same bit for bit; only the schedule changes.
//
// Schedule: tile t's band b is ready once tile t-1 has done band b and tile t
// band b-1, so the work (t, b) of one anti-diagonal t + b is independent. Tiles
// are dealt to threads in a snake (0, 1, ..., P-1, P-1, ..., 0, ...), which
// balances the triangle (low columns take more values than high ones), and each
// thread does its tiles' bands diagonal by diagonal: every wait is on an
// earlier diagonal, so the threads run together and the pipeline fills in one
// band per tile.

#include <cstdint>
#include <span>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/parallel/workers.hpp"

namespace solver {

// FoldTableWith(level, values, m, progress), bit for bit, on up to
// workers.Count() threads; on one (and below a few thousand values, where the
// handoffs would cost more than they gain) it is FoldTableWith itself. Same
// requirements; progress is told how far the first tile has come, on the
// calling thread.
// O(n^2 / P + n P) time for n values on P threads; memory: the table, one slot
// and padding per tile (n / 512 tiles at most), and a ring of a few bands of
// handoff values per tile (16 KiB: 4 times a tile's entries at the narrowest
// tiles, below 2^15 values on 4 threads; half of them at the widest).
std::vector<std::int64_t> FoldTableParallel(cpu::IsaLevel level, std::span<const std::int64_t> values, std::int64_t m,
                                            Workers& workers, FoldProgress* progress = nullptr);

// The number of values from which FoldTableParallel runs on more than one
// thread.
inline constexpr std::size_t kParallelFoldMinValues = 4096;

}  // namespace solver
