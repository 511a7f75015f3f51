#pragma once
// The vector form of CombineRow (solver/product/combine.hpp), compiled for AVX2 in a
// file of its own and entered only when KernelSupported says that the CPU has it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace solver::combine_kernels {

#if defined(__x86_64__)
// CombineRow, same requirements, with AVX2.
void CombineRowAvx2(std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                    std::uint32_t p);
#endif

}  // namespace solver::combine_kernels
