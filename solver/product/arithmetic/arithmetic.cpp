#include "solver/product/arithmetic/arithmetic.hpp"

#include <bit>
#include <vector>

namespace solver {
namespace {

// q is a strong probable prime to base a (q odd, q > a).
bool StrongProbablePrime(std::uint64_t q, std::uint64_t a) {
  const int s = std::countr_zero(q - 1);
  std::uint64_t x = PowMod(a, (q - 1) >> s, q);
  if (x == 1 || x == q - 1) return true;
  for (int i = 1; i < s; ++i) {
    x = x * x % q;
    if (x == q - 1) return true;
  }
  return false;
}

}  // namespace

std::uint64_t PowMod(std::uint64_t a, std::uint64_t e, std::uint64_t q) {
  std::uint64_t result = 1 % q;
  for (a %= q; e != 0; e >>= 1, a = a * a % q)
    if (e & 1) result = result * a % q;
  return result;
}

std::uint32_t NegatedInverse(std::uint32_t q) {
  // Newton's iteration doubles the correct low bits of 1 / q, from 1 (one bit).
  std::uint32_t inv = 1;
  for (int i = 0; i < 5; ++i) inv *= 2 - q * inv;
  return 0 - inv;
}

bool IsNttPrime(std::uint64_t q) {
  if (q < 3 || q % 2 == 0 || q >= (std::uint64_t{1} << 31)) return false;
  for (const std::uint64_t a : {2, 7, 61}) {
    if (q == a) return true;
    if (!StrongProbablePrime(q, a)) return false;
  }
  return true;
}

NttPrime MakeNttPrime(std::uint32_t q) {
  NttPrime prime{};
  prime.q = q;
  prime.q_inv_neg = NegatedInverse(q);
  prime.r_mod = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % q);
  prime.r2_mod = static_cast<std::uint32_t>(std::uint64_t{prime.r_mod} * prime.r_mod % q);
  prime.order = std::countr_zero(q - 1);
  // g generates the group when g^((q - 1) / f) != 1 for every prime factor f of q - 1.
  std::vector<std::uint64_t> factors;
  std::uint64_t rest = q - 1;
  for (std::uint64_t f = 2; f * f <= rest; ++f) {
    if (rest % f != 0) continue;
    factors.push_back(f);
    while (rest % f == 0) rest /= f;
  }
  if (rest > 1) factors.push_back(rest);
  for (std::uint64_t g = 2;; ++g) {
    bool generator = true;
    for (const std::uint64_t f : factors) generator = generator && PowMod(g, (q - 1) / f, q) != 1;
    if (generator) {
      prime.unity_root = static_cast<std::uint32_t>(PowMod(g, (q - 1) >> prime.order, q));
      return prime;
    }
  }
}

}  // namespace solver
