#pragma once
// The transforms of each kernel (solver/ntt.hpp), entered through ForwardTransform,
// InverseTransform, PointwiseProduct and MixedRadixDigits. DigitsPortable takes the
// values first <= i < count, so that the vector forms can leave it their last few.

#include <cstdint>
#include <span>

#include "solver/ntt.hpp"

namespace solver::ntt_kernels {

void ForwardPortable(const NttRoots& t, std::span<std::uint32_t> x);
void InversePortable(const NttRoots& t, std::span<std::uint32_t> x);
void PointwisePortable(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
void DigitsPortable(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t first,
                    std::size_t count);

#if defined(__x86_64__)
void ForwardAvx2(const NttRoots& t, std::span<std::uint32_t> x);
void InverseAvx2(const NttRoots& t, std::span<std::uint32_t> x);
void PointwiseAvx2(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
void DigitsAvx2(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count);
void ForwardAvx512(const NttRoots& t, std::span<std::uint32_t> x);
void InverseAvx512(const NttRoots& t, std::span<std::uint32_t> x);
void PointwiseAvx512(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
void DigitsAvx512(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count);
#endif

}  // namespace solver::ntt_kernels
