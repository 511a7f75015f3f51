/*
 * Recovers values from their residues modulo several primes as mixed-radix digits, and reduces
 * those values modulo a small odd m. MakeMixedRadix and MakeDigitWeights prepare the constants
 * once, in Montgomery form, so that each MontMul in the loops cancels the extra 2^32 and yields a
 * plain residue. DigitsPortable turns the rows of residues into digits in place, and
 * ResiduesPortable then expects those digits in the same rows. MixedRadixDigits and ValueResidues
 * only pick the level's table entry and forward to it.
 */
#include "solver/product/crt/garner.hpp"

#include "solver/product/kernels.hpp"
#include "solver/product/transform/ntt_kernels.hpp"

namespace solver {
namespace ntt_kernels {

void DigitsPortable(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t first,
                    std::size_t count) {
  const std::size_t k = radix.primes.size();
  auto reduced = [](std::uint32_t d, const NttPrime& prime) { return d >= prime.q ? d - prime.q : d; };
  // d_0 = r_0; Horner's sum for d_j starts from d_(j-1).
  for (std::size_t j = 1; j < k; ++j) {
    // Rows go in ascending j because row j's sum reads rows 0 to j - 1 as finished digits, while
    // row j itself still holds residues.
    const NttPrime& prime = radix.primes[j];
    std::uint32_t* row = rows + j * stride;
    for (std::size_t i = first; i < count; ++i) {
      std::uint32_t sum = reduced(rows[(j - 1) * stride + i], prime);
      // Runs t from j - 2 down to 0: not at all for j = 1, and once, with t = 0, for j = 2.
      for (std::size_t t = j - 1; t-- > 0;)
        sum = AddMod(MontMul(sum, radix.radix[j * k + t], prime), reduced(rows[t * stride + i], prime), prime.q);
      row[i] = MontMul(SubMod(row[i], sum, prime.q), radix.scale[j], prime);
    }
  }
}

void ResiduesPortable(const DigitWeights& weights, std::uint32_t* rows, std::size_t stride, std::size_t first,
                      std::size_t count) {
  const std::uint32_t m = weights.m;
  for (std::size_t i = first; i < count; ++i) {
    std::uint32_t sum = MontMul(rows[i], weights.weight[0], m, weights.q_inv_neg);
    for (std::size_t t = 1; t < weights.weight.size(); ++t)
      sum = AddMod(sum, MontMul(rows[t * stride + i], weights.weight[t], m, weights.q_inv_neg), m);
    // Written last, since rows[i] held d_0 until the sum had read it.
    rows[i] = sum;
  }
}

MixedRadixView ViewOf(const MixedRadix& radix) {
  // The view borrows the vectors' storage, so radix must outlive it and its vectors must not be
  // resized meanwhile.
  return {radix.primes.size(), radix.primes.data(),      radix.radix.data(),
          radix.scale.data(),  radix.radix_shoup.data(), radix.scale_shoup.data()};
}

DigitWeightsView ViewOf(const DigitWeights& weights) {
  return {weights.m, weights.q_inv_neg, weights.weight.size(), weights.weight.data()};
}

}  // namespace ntt_kernels

MixedRadix MakeMixedRadix(std::span<const NttPrime> primes) {
  const std::size_t k = primes.size();
  MixedRadix radix{{primes.begin(), primes.end()},
                   std::vector<std::uint32_t>(k * k, 0),
                   std::vector<std::uint32_t>(k, 0),
                   std::vector<std::uint32_t>(2 * k * k, 0),
                   std::vector<std::uint32_t>(2 * k, 0)};
  auto shoup = [](std::uint32_t w, std::uint32_t q, std::uint32_t* pair) {
    pair[0] = w;
    pair[1] = ShoupQuotient(w, q);
  };
  for (std::size_t j = 0; j < k; ++j) {
    const NttPrime& prime = primes[j];
    std::uint64_t product = 1;
    for (std::size_t t = 0; t < j; ++t) {
      radix.radix[j * k + t] = ToMontgomery(primes[t].q % prime.q, prime);
      shoup(primes[t].q % prime.q, prime.q, &radix.radix_shoup[2 * (j * k + t)]);
      // Both factors are below 2^30, so the product fits 64 bits before the reduction.
      product = product * (primes[t].q % prime.q) % prime.q;
    }
    // Fermat's inverse, which needs q prime. For primes 5 and 7, j = 1 gives 5^5 mod 7 = 3, and 5
    // * 3 = 15 is 1 mod 7. The value 17 has residues 2 and 3, so d_1 = (3 - 2) * 3 = 3 and 2 + 5 *
    // 3 = 17.
    const auto inverse = static_cast<std::uint32_t>(PowMod(product, prime.q - 2, prime.q));
    radix.scale[j] = ToMontgomery(inverse, prime);
    shoup(inverse, prime.q, &radix.scale_shoup[2 * j]);
  }
  return radix;
}

DigitWeights MakeDigitWeights(const MixedRadix& radix, std::uint32_t m) {
  DigitWeights weights{m, NegatedInverse(m), {}};
  std::uint64_t w = (std::uint64_t{1} << 32) % m;  // w_t * 2^32 mod m
  for (const NttPrime& prime : radix.primes) {
    // Pushed before the multiplication, so that weight[0] stands for the empty product. With m = 7
    // and q_0 = 5, weight[0] = 2^32 mod 7 = 4 and weight[1] = 4 * 5 mod 7 = 6.
    weights.weight.push_back(static_cast<std::uint32_t>(w));
    w = w * (prime.q % m) % m;
  }
  return weights;
}

void MixedRadixDigits(cpu::IsaLevel level, const MixedRadix& radix, std::uint32_t* rows, std::size_t stride,
                      std::size_t count) {
  ProductKernelsOf(level).digits(radix, rows, stride, count);
}

void ValueResidues(cpu::IsaLevel level, const MixedRadix& radix, const DigitWeights& weights, std::uint32_t* rows,
                   std::size_t stride, std::size_t count) {
  ProductKernelsOf(level).value_residues(radix, weights, rows, stride, count);
}

}  // namespace solver
