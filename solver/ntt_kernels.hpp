#pragma once
// The transforms of each kernel (solver/ntt.hpp), entered through ForwardTransform,
// InverseTransform and PointwiseProduct.

#include <cstdint>
#include <span>

#include "solver/ntt.hpp"

namespace solver::ntt_kernels {

void ForwardPortable(const NttRoots& t, std::span<std::uint32_t> x);
void InversePortable(const NttRoots& t, std::span<std::uint32_t> x);
void PointwisePortable(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);

#if defined(__x86_64__)
void ForwardAvx2(const NttRoots& t, std::span<std::uint32_t> x);
void InverseAvx2(const NttRoots& t, std::span<std::uint32_t> x);
void PointwiseAvx2(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
void ForwardAvx512(const NttRoots& t, std::span<std::uint32_t> x);
void InverseAvx512(const NttRoots& t, std::span<std::uint32_t> x);
void PointwiseAvx512(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
#endif

}  // namespace solver::ntt_kernels
