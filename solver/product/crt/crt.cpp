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

// The explicit CRT's constants of the first k CRT primes modulo p = modulus.p.
// O(k^2 + k log q).
ExplicitCrt MakeExplicitCrt(std::size_t k, const WordModulus& modulus) {
  const std::uint64_t p = modulus.p;
  ExplicitCrt crt{};
  crt.k = k;
  crt.p = p;
  crt.top = 1;  // p >= 2
  for (std::size_t j = 0; j < k; ++j) {
    const std::uint32_t q = kCrtPrimes[j];
    crt.top = MulAddMod(crt.top, q % p, 0, modulus);
    std::uint64_t others = 1, weight = 1;  // Q / q_j modulo q_j and modulo p
    for (std::size_t t = 0; t < k; ++t) {
      if (t == j) continue;
      others = others * (kCrtPrimes[t] % q) % q;
      weight = MulAddMod(weight, kCrtPrimes[t] % p, 0, modulus);
    }
    crt.q[j] = q;
    crt.inverse[j] = static_cast<std::uint32_t>(PowMod(others, q - 2, q));
    crt.inverse_shoup[j] = ShoupQuotient(crt.inverse[j], q);
    crt.inverse_q[j] = 1.0 / q;
    crt.weight[j] = weight;
    crt.weight_ratio[j] = static_cast<double>(weight) / static_cast<double>(p);
  }
  crt.inverse_p = 1.0 / static_cast<double>(p);
  crt.top_ratio = static_cast<double>(crt.top) / static_cast<double>(p);
  return crt;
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
  // Found at compile time: at run time the primitive roots' search took 12 us for the
  // six in every run that takes them, small cases' runs too.
  static constexpr std::array<NttPrime, kMaxPrimes> kConstants = [] {
    std::array<NttPrime, kMaxPrimes> found{};
    for (std::size_t i = 0; i < kMaxPrimes; ++i) found[i] = MakeNttPrime(kCrtPrimes[i]);
    return found;
  }();
  return kConstants;
}

CrtReconstruction::CrtReconstruction(std::uint64_t p, std::size_t max_primes)
    : modulus_(MakeWordModulus(p)), narrow_(MakeBarrett(p)) {
  for (std::size_t k = 1; k <= max_primes; ++k) {
    // Sum's total in words is below 2^31 (1 + (k - 1) (p - 1)), digits being < 2^31.
    Stage stage{MakeMixedRadix(CrtPrimeConstants().first(k)),
                (U{1} << 31) * (1 + (k - 1) * U{p - 1}) <= (U{1} << 64),
                {},
                MakeExplicitCrt(k, modulus_)};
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
  CombineRange(level, k, rows, s, a, 0, s.size());
}

void CrtReconstruction::CombineNodeOnThreads(cpu::IsaLevel level, std::size_t k, std::span<std::uint32_t> rows,
                                             std::span<std::uint64_t> s, std::size_t a, Workers& workers) const {
  CombineInWaves(s.size(), a, workers,
                 [&](std::size_t first, std::size_t last) { CombineRange(level, k, rows, s, a, first, last); });
}

void CrtReconstruction::CombineRange(cpu::IsaLevel level, std::size_t k, std::span<std::uint32_t> rows,
                                     std::span<std::uint64_t> s, std::size_t a, std::size_t first,
                                     std::size_t last) const {
  const std::size_t c = s.size() - 1, n = s.size();
  // The coefficients of the positions, each a column of the rows.
  const std::size_t begin = first == 0 ? 0 : first - 1, end = last == 0 ? 0 : last - 1, count = end - begin;
  std::uint32_t* const columns = rows.data() + begin;
  const Stage& stage = stages_[k - 1];
  if (stage.weights) {
    if (count > 0) ValueResidues(level, stage.radix, *stage.weights, columns, c, count);
    return CombineRow(level, s, a, rows.first(c), static_cast<std::uint32_t>(modulus_.p), first, last);
  }
  const ProductKernels& kernels = ProductKernelsOf(level);
  // The explicit CRT where its margin holds (2 a (p - 1)^2 < Q), for five or six primes
  // and from 2^50; with up to four primes below 2^50 the digits' pass in double lanes
  // took less of whole runs (bench/README.md).
  const bool explicit_crt = k >= 5 || !FitsDoubleLanes(modulus_.p);
  if (kernels.combine_residues != nullptr && explicit_crt && CrtPrimeCount(2 * a, modulus_.p) <= k)
    return kernels.combine_residues(s.data(), n, a, first, last, rows.data(), c, stage.explicit_crt);
  if (count > 0) MixedRadixDigits(level, stage.radix, columns, c, count);
  if (kernels.combine_digits != nullptr && FitsDoubleLanes(modulus_.p))
    return kernels.combine_digits(s.data(), n, a, first, last, rows.data(), c, weight_.data(), k, modulus_.p);
  if (kernels.combine_digit_pairs != nullptr && !FitsDoubleLanes(modulus_.p))
    return kernels.combine_digit_pairs(s.data(), n, a, first, last, rows.data(), c, kCrtPrimes, weight_.data(), k,
                                       modulus_);
  const bool narrow = stage.narrow_digits;
  const auto combine = [&](auto residue) { Combine(s, a, residue, modulus_, first, last); };
  WithPrimeCount(k, [&](auto primes) { FromDigits<primes()>(rows.data(), c, narrow, combine); });
}

}  // namespace solver
