#include "solver/product/modulus_class.hpp"

#include <algorithm>
#include <bit>

#include "solver/product/transform/ntt.hpp"

namespace solver {
namespace {

// IsNttPrime(p), remembered for the last p asked on this thread: a run of cases with one
// modulus tests it once (three strong-probable-prime tests, 2-5 % of a run of 20,000 cases
// of 128 values modulo 998,244,353 before). Per thread, so that threads share nothing.
bool IsNttPrimeOfLast(std::uint64_t p) {
  thread_local std::uint64_t last = 0;
  thread_local bool last_is_ntt_prime = false;  // IsNttPrime(0)
  if (p != last) {
    last = p;
    last_is_ntt_prime = IsNttPrime(p);
  }
  return last_is_ntt_prime;
}

}  // namespace

ModulusClass ClassOf(std::uint64_t p) {
  if (p < kFoldSmallBelow) return ModulusClass::kSmall;
  // The order first: most moduli fail it, and it costs no product.
  if (p % 2 == 1 && std::countr_zero(p - 1) >= kDirectTransformOrder && IsNttPrimeOfLast(p))
    return ModulusClass::kTransformPrime;
  if (p <= kNarrowTo) return ModulusClass::kNarrow;
  if (p > kFoldCompareAbove) return ModulusClass::kCompareFold;
  if (p <= kThreePrimesTo) return ModulusClass::kWide;
  return FitsDoubleLanes(p) ? ModulusClass::kFourPrimesDoubleLanes : ModulusClass::kFourOrFivePrimes;
}

ProductModulus::ProductModulus(std::uint64_t p)
    : p(p), transform_order(IsNttPrimeOfLast(p) ? std::countr_zero(p - 1) : 0) {}

ProductModulus::ProductModulus(std::uint64_t p, ModulusClass c)
    : p(p),
      transform_order(c == ModulusClass::kTransformPrime ? std::countr_zero(p - 1)
                                                         : ProductModulus(p).transform_order) {}

std::size_t MinSizeOf(const ProductMinSizes& sizes, ModulusClass c) {
  switch (c) {
    case ModulusClass::kSmall: return sizes.small_modulus;
    case ModulusClass::kTransformPrime: return sizes.transform_prime;
    case ModulusClass::kNarrow: return sizes.narrow;
    case ModulusClass::kWide: return sizes.wide;
    case ModulusClass::kFourPrimesDoubleLanes: return sizes.four_primes_double_lanes;
    case ModulusClass::kFourOrFivePrimes: return sizes.four_or_five_primes;
    case ModulusClass::kCompareFold: return sizes.compare_fold;
  }
  return sizes.small_modulus;  // not reached: every class is named above
}

std::size_t LeastMinSize(const ProductMinSizes& sizes) {
  return std::min({sizes.small_modulus, sizes.transform_prime, sizes.narrow, sizes.wide, sizes.four_primes_double_lanes,
                   sizes.four_or_five_primes, sizes.compare_fold});
}

}  // namespace solver
