#pragma once
// The vector forms of the leaves (solver/product/tree/leaves.hpp), the entries of the levels'
// tables (solver/product/kernels.hpp), each compiled for its level in a file of its own
// (cmake/isa.cmake) and entered only through a table the CPU supports.

#include <cstddef>
#include <cstdint>

#include "solver/product/tree/leaves.hpp"

#if defined(__x86_64__)
namespace solver::avx2 {

// LeafSums of the count values at values in leaves of kVectorLeafSize, eight at a time:
// count a multiple of 8 kVectorLeafSize, values below m.q. O(count kVectorLeafSize).
void NarrowLeavesAvx2(std::uint64_t* values, std::size_t count, const LeafModulus& m);

}  // namespace solver::avx2

namespace solver::avx512 {

// NarrowLeavesAvx2's sums, sixteen leaves at a time (the last eight alone when count is
// an odd multiple of 8 kVectorLeafSize). Same requirements and results.
void NarrowLeavesAvx512(std::uint64_t* values, std::size_t count, const LeafModulus& m);

// DoubleLaneLeavesFma's sums, eight leaves at a time (the last four alone when count is
// an odd multiple of 4 kVectorLeafSize). Same requirements and results.
void DoubleLaneLeavesAvx512(std::uint64_t* values, std::size_t count, std::uint64_t p);

}  // namespace solver::avx512

namespace solver::fma {

// LeafSums of the count values at values in leaves of kVectorLeafSize, four at a time:
// count a multiple of 4 kVectorLeafSize, values below p, 2 <= p < 2^50.
// O(count kVectorLeafSize).
void DoubleLaneLeavesFma(std::uint64_t* values, std::size_t count, std::uint64_t p);

}  // namespace solver::fma
#endif
