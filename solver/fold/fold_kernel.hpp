#pragma once
// Fast forms of FoldTableReference (solver/fold/fold.hpp): the same table, bit for bit,
// with the hardware division of each step replaced by a precomputed reciprocal of
// |m| (solver/fold/barrett.hpp). The first fold sees x_1 as read and takes the plain
// step; after it every entry is below |m| in magnitude, which the kernels rely on.

#include <cstdint>
#include <span>
#include <vector>

#include "solver/cpu/features.hpp"

namespace solver {

// Same contract as FoldTableReference: values.size() >= 1, m != 0 when
// values.size() >= 2; returns values.size() entries, equal to FoldTableReference's.
// Runs the kernels of level's table (solver/fold/fold_kernel.cpp says which serves
// which |m|), so that tests and benchmarks can run every level the CPU supports.
// Requires cpu::LevelSupported(level). O(n^2) time, O(n) memory.
std::vector<std::int64_t> FoldTableWith(cpu::IsaLevel level, std::span<const std::int64_t> values, std::int64_t m);

// FoldTableWith(cpu::ThisCpuLevel(), values, m).
std::vector<std::int64_t> FoldTable(std::span<const std::int64_t> values, std::int64_t m);

}  // namespace solver
