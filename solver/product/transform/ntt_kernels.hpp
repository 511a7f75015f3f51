#pragma once
// The transforms of each level (solver/product/transform/ntt.hpp, the public side), entered
// through ForwardTransform, InverseTransform, PointwiseProduct(AndSum), LoadWords,
// MixedRadixDigits and ValueResidues, which take them from the level's table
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

// The tables of a transform and of Garner's digits as the vector forms read them: plain
// pointers into NttRoots, MixedRadix and DigitWeights, filled by the portable side
// (ViewOf), so that code compiled for an instruction set calls no inline function of
// the containers, whose out-of-line copies the linker could keep for portable code.
struct RootsView {
  NttPrime prime;
  const std::uint32_t *roots, *inverse_roots, *shoup, *inverse_shoup;
};
struct MixedRadixView {
  std::size_t k;  // the primes' count
  const NttPrime* primes;
  const std::uint32_t *radix, *scale, *radix_shoup, *scale_shoup;
};
struct DigitWeightsView {
  std::uint32_t m, q_inv_neg;
  std::size_t k;  // the weights' count
  const std::uint32_t* weight;
};
RootsView ViewOf(const NttRoots& t);
MixedRadixView ViewOf(const MixedRadix& radix);
DigitWeightsView ViewOf(const DigitWeights& weights);

#if defined(__x86_64__)
// The least lengths the vector forms transform with vectors; shorter transforms are
// left to the portable form.
inline constexpr std::size_t kAvx2MinLength = 16;
inline constexpr std::size_t kAvx512MinLength = 32;

// The vector forms on raw pointers, each compiled for its level and entered only when
// the CPU has it. The transforms take n a power of two, kAvx2MinLength (kAvx512MinLength)
// <= n <= 2 * (the roots' count), x (a) of n entries, times, b and sum of n apart from
// it. Pointwise, PointwiseAndSum and Load do the values i below the count they return,
// the largest multiple of the lanes up to n, and leave the rest to the portable forms;
// Digits and ValueResidues do all count (garner_lanes.hpp), take 1 <= k <= 6 primes and
// stop the program on any other count.
void ForwardAvx2(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block);
void ForwardTimesAvx2(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block,
                      const std::uint32_t* times);
void InverseAvx2(const RootsView& t, std::uint32_t* x, std::size_t n);
void InverseOfProductAndSumAvx2(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                std::size_t n, std::uint32_t k_a, std::uint32_t k_b);
std::size_t PointwiseAvx2(const NttPrime& prime, std::uint32_t* a, const std::uint32_t* b, std::size_t n);
std::size_t PointwiseAndSumAvx2(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                std::size_t n, std::uint32_t k_a, std::uint32_t k_b);
std::size_t LoadAvx2(const NttPrime& prime, const std::uint64_t* words, std::size_t n, std::uint32_t high,
                     std::uint32_t low, std::uint32_t* out);
void DigitsAvx2(const MixedRadixView& radix, std::uint32_t* rows, std::size_t stride, std::size_t count);
void ValueResiduesAvx2(const MixedRadixView& radix, const DigitWeightsView& weights, std::uint32_t* rows,
                       std::size_t stride, std::size_t count);
void ForwardAvx512(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block);
void ForwardTimesAvx512(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block,
                        const std::uint32_t* times);
void InverseAvx512(const RootsView& t, std::uint32_t* x, std::size_t n);
void InverseOfProductAndSumAvx512(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                  std::size_t n, std::uint32_t k_a, std::uint32_t k_b);
std::size_t PointwiseAvx512(const NttPrime& prime, std::uint32_t* a, const std::uint32_t* b, std::size_t n);
std::size_t PointwiseAndSumAvx512(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                  std::size_t n, std::uint32_t k_a, std::uint32_t k_b);
std::size_t LoadAvx512(const NttPrime& prime, const std::uint64_t* words, std::size_t n, std::uint32_t high,
                       std::uint32_t low, std::uint32_t* out);
void DigitsAvx512(const MixedRadixView& radix, std::uint32_t* rows, std::size_t stride, std::size_t count);
void ValueResiduesAvx512(const MixedRadixView& radix, const DigitWeightsView& weights, std::uint32_t* rows,
                         std::size_t stride, std::size_t count);
#endif

}  // namespace solver::ntt_kernels
