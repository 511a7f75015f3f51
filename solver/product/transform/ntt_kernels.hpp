#pragma once
// The transforms of each level (solver/product/transform/ntt.hpp, the public side), entered
// through ForwardTransform, InverseTransform, PointwiseProduct(AndSum), LoadWords,
// MixedRadixDigits and DigitResidues, which take them from the level's table
// (solver/product/kernels.cpp), and ForwardTransformTimes and InverseTransformOfProductAndSum,
// which take a transform and a pointwise product in one. LoadPortable,
// PointwiseAndSumPortable, DigitsPortable and ResiduesPortable take the values from
// `first` on, so that the vector forms can leave them their last few. The vector forms
// are compiled for their instruction sets in files of their own and entered only
// through the tables of the levels the CPU supports (cpu::LevelSupported).

#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/product/crt/garner.hpp"
#include "solver/product/transform/ntt.hpp"

namespace solver::ntt_kernels {

// x is block first_block of its round (0 for a whole transform). The Times forms then
// multiply x by `times` (times.size() = x.size()) as PointwiseProduct does.
void ForwardPortable(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block);
void ForwardTimesPortable(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block,
                          std::span<const std::uint32_t> times);
void InversePortable(const NttRoots& t, std::span<std::uint32_t> x);
void PointwisePortable(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
void PointwiseAndSumPortable(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                             std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b, std::size_t first);
void LoadPortable(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
                  std::span<std::uint32_t> out, std::size_t first);
void DigitsPortable(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t first,
                    std::size_t count);
void ResiduesPortable(const DigitWeights& weights, std::uint32_t* rows, std::size_t stride, std::size_t first,
                      std::size_t count);

#if defined(__x86_64__)
// The least lengths the vector forms transform with vectors; shorter transforms they
// leave to the portable form.
inline constexpr std::size_t kAvx2MinLength = 16;
inline constexpr std::size_t kAvx512MinLength = 32;

void ForwardAvx2(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block);
void ForwardTimesAvx2(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block,
                      std::span<const std::uint32_t> times);
void InverseAvx2(const NttRoots& t, std::span<std::uint32_t> x);
void InverseOfProductAndSumAvx2(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                                std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b);
void PointwiseAvx2(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
void PointwiseAndSumAvx2(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                         std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b);
void LoadAvx2(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
               std::span<std::uint32_t> out);
void DigitsAvx2(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count);
void ResiduesAvx2(const DigitWeights& weights, std::uint32_t* rows, std::size_t stride, std::size_t count);
void ForwardAvx512(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block);
void InverseAvx512(const NttRoots& t, std::span<std::uint32_t> x);
void PointwiseAvx512(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
void PointwiseAndSumAvx512(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                           std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b);
void LoadAvx512(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
               std::span<std::uint32_t> out);
void DigitsAvx512(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count);
#endif

}  // namespace solver::ntt_kernels
