#pragma once
// The CRT's digits (solver/product/crt/crt.hpp): Garner's mixed radix of a value from its
// residues modulo a few transform primes, and the digits' sum modulo a small odd m,
// each run by the level's table (solver/product/kernels.hpp; the vector forms are
// garner_lanes.hpp's).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/product/arithmetic/arithmetic.hpp"

namespace solver {

// Garner's mixed radix for primes q_0 ... q_(k-1) < 2^30, each below twice every other
// (e.g. all of (2^29, 2^30)), k >= 1: a value
// v < q_0 ... q_(k-1) is d_0 + q_0 d_1 + q_0 q_1 d_2 + ..., d_j < q_j, with
// d_j = (r_j - (d_0 + q_0 d_1 + ... + q_0 ... q_(j-2) d_(j-1))) / (q_0 ... q_(j-1)) mod q_j
// for the residues r_j = v mod q_j, so d_0 = r_0. The sum is taken by Horner's rule
// modulo q_j, from d_(j-1); a digit d_t < q_t < 2 q_j is one subtraction from a residue
// (the vector forms keep the sums in [0, 2 q_j), within 4 q_j < 2^32).
struct MixedRadix {
  std::vector<NttPrime> primes;
  std::vector<std::uint32_t> radix;  // radix[j * k + t] = q_t * 2^32 mod q_j, t < j
  std::vector<std::uint32_t> scale;  // scale[j] = 2^32 / (q_0 ... q_(j-1)) mod q_j
  // The same factors for Shoup's products (the eight-lane form), as the pairs
  // (w, floor(w 2^32 / q_j)) at [2i] and [2i + 1] of the plain residue w below q_j:
  // radix_shoup for radix[i] (w = q_t mod q_j), scale_shoup for scale[j]
  // (w = 1 / (q_0 ... q_(j-1)) mod q_j).
  std::vector<std::uint32_t> radix_shoup, scale_shoup;
};

// The constants of primes (each below 2^30 and twice every other). O(k^2 + k log q).
MixedRadix MakeMixedRadix(std::span<const NttPrime> primes);

// In place, for i < count: rows[j * stride + i] holds r_j of value i on entry and d_j
// on exit, k <= 6 (the vector forms hold a value's digits in registers). Requires
// cpu::LevelSupported(level). O(k^2 count).
void MixedRadixDigits(cpu::IsaLevel level, const MixedRadix& radix, std::uint32_t* rows, std::size_t stride,
                      std::size_t count);

// The value modulo an odd m < 2^31 from its digits: v mod m is the sum of d_t w_t mod m,
// w_t = q_0 ... q_(t-1) mod m. weight[t] = w_t * 2^32 mod m, so MontMul(d_t, weight[t])
// modulo m is d_t w_t mod m, within MontMul's bound as d_t < 2^31 and weight[t] < m.
struct DigitWeights {
  std::uint32_t m;
  std::uint32_t q_inv_neg;  // -1 / m mod 2^32, MontMul's constant for the modulus m
  std::vector<std::uint32_t> weight;
};

// The weights modulo m of the primes of radix, for m odd, 3 <= m < 2^31. O(k + log m).
DigitWeights MakeDigitWeights(const MixedRadix& radix, std::uint32_t m);

// In place, for i < count: rows[i] = v_i mod m on exit, from the residues r_j of v_i at
// rows[j * stride + i] on entry, j < k = radix.primes.size() = weights.weight.size(),
// k <= 6: Garner's digits (MixedRadixDigits) summed with their weights, the portable
// form in two passes (the digits' rows, then their sum) and the vector forms in one,
// each value's digits held in registers. The other rows are left overwritten. Requires
// cpu::LevelSupported(level). O(k^2 count).
void ValueResidues(cpu::IsaLevel level, const MixedRadix& radix, const DigitWeights& weights, std::uint32_t* rows,
                   std::size_t stride, std::size_t count);

}  // namespace solver
