#include "solver/product/crt/crt.hpp"

#include <array>
#include <utility>

#include "solver/product/kernels.hpp"
#include "solver/product/modulus_class.hpp"

namespace solver {
namespace {

using U = unsigned __int128;

// An integer below 2^192 as three words, the least significant first.
using Wide = std::array<std::uint64_t, 3>;

// x y for x y < 2^192: each step's x_i y + carry <= (2^64 - 1)^2 + 2^64 - 1 < 2^128.
Wide MulWide(const Wide& x, std::uint64_t y) {
  Wide r{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    const U t = U{x[i]} * y + carry;
    r[i] = static_cast<std::uint64_t>(t);
    carry = static_cast<std::uint64_t>(t >> 64);
  }
  return r;
}

// x < y.
bool LessWide(const Wide& x, const Wide& y) {
  for (std::size_t i = x.size(); i-- > 0;)
    if (x[i] != y[i]) return x[i] < y[i];
  return false;
}

}  // namespace

std::size_t CrtPrimeCount(std::uint64_t m, std::uint64_t p) {
  // m (p - 1)^2 < 2^51 * 2^126 and q_0 ... q_5 < 2^180 fit three words.
  const Wide bound = MulWide(MulWide({p - 1, 0, 0}, p - 1), m);
  Wide product = {1, 0, 0};
  std::size_t k = 0;
  while (k < std::size(kCrtPrimes)) {
    product = MulWide(product, kCrtPrimes[k++]);
    if (LessWide(bound, product)) break;
  }
  return k;
}

std::span<const NttPrime> CrtPrimeConstants() {
  static const std::vector<NttPrime> primes = [] {
    std::vector<NttPrime> found;
    for (const std::uint32_t q : kCrtPrimes) found.push_back(MakeNttPrime(q));
    return found;
  }();
  return primes;
}

CrtReconstruction::CrtReconstruction(std::uint64_t p, std::size_t max_primes)
    : modulus_(MakeWordModulus(p)), narrow_(MakeBarrett(p)) {
  for (std::size_t k = 1; k <= max_primes; ++k) {
    // Sum's total in words is below 2^31 (1 + (k - 1) (p - 1)), digits being < 2^31.
    Stage stage{
        MakeMixedRadix(CrtPrimeConstants().first(k)), (U{1} << 31) * (1 + (k - 1) * U{p - 1}) <= (U{1} << 64), {}};
    if (FitsNarrowLanes(p)) stage.weights = MakeDigitWeights(stage.radix, static_cast<std::uint32_t>(p));
    stages_.push_back(std::move(stage));
  }
  for (std::size_t t = 0; t < max_primes; ++t) {
    weight_.push_back(t == 0 ? 1 : MulAddMod(weight_[t - 1], kCrtPrimes[t - 1] % p, 0, modulus_));
    shifted_weight_.push_back(weight_[t] << modulus_.shift);
  }
}

void CrtReconstruction::CombineNode(cpu::IsaLevel level, std::size_t k, std::span<std::uint32_t> rows,
                                    std::span<std::uint64_t> s, std::size_t a) const {
  const std::size_t c = s.size() - 1;
  const Stage& stage = stages_[k - 1];
  if (stage.weights) {
    ValueResidues(level, stage.radix, *stage.weights, rows.data(), c, c);
    return CombineRow(level, s, a, rows.first(c), static_cast<std::uint32_t>(modulus_.p));
  }
  const ProductKernels& kernels = ProductKernelsOf(level);
  if (kernels.combine_digits != nullptr && FitsDoubleLanes(modulus_.p)) {
    MixedRadixDigits(level, stage.radix, rows.data(), c, c);
    return kernels.combine_digits(s.data(), s.size(), a, rows.data(), c, weight_.data(), k, modulus_.p);
  }
  if (kernels.combine_digit_pairs != nullptr && !FitsDoubleLanes(modulus_.p)) {
    MixedRadixDigits(level, stage.radix, rows.data(), c, c);
    return kernels.combine_digit_pairs(s.data(), s.size(), a, rows.data(), c, kCrtPrimes, weight_.data(), k, modulus_);
  }
  Reconstruct(level, k, rows, c, [&](auto residue) { Combine(s, a, residue, modulus_); });
}

}  // namespace solver
