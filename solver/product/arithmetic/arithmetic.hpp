#pragma once
// The product engine's scalar arithmetic modulo a word: sums and differences of
// residues, powers, Montgomery's products modulo an odd q < 2^31 (R = 2^32) with the
// constants of a transform prime, and Shoup's products by a fixed factor. The 64-bit
// reductions (Moller-Granlund's, the fold's Barrett) are solver/product/arithmetic/word_modulus.hpp.
// The inline functions here are static (internal linkage), so that the files of each
// instruction-set level (cmake/isa.cmake) keep their own copies; those that make a
// prime's constants are constexpr, so that the CRT primes' are found at compile time.

#include <bit>
#include <cstdint>

namespace solver {

// (a + b) mod q and (a - b) mod q for a, b < q <= 2^(w - 1), Word an unsigned type of w
// bits. s = a + b < 2q does not wrap; s - q is below s exactly when s >= q, and wraps
// to at least 2^w - q >= 2^(w - 1) >= q > s otherwise, so the lesser of the two is the
// residue (a minimum, which vectorises; no branch). O(1).
template <typename Word>
static inline Word AddMod(Word a, Word b, Word q) {
  const Word s = a + b, less = s - q;
  return less < s ? less : s;
}
template <typename Word>
static inline Word SubMod(Word a, Word b, Word q) {
  const Word d = a - b + q, less = d - q;  // d in [1, 2q)
  return less < d ? less : d;
}

// a^e mod q for 1 <= q < 2^32 (every product of two residues fits 64 bits). O(log e).
static constexpr std::uint64_t PowMod(std::uint64_t a, std::uint64_t e, std::uint64_t q) {
  std::uint64_t result = 1 % q;
  for (a %= q; e != 0; e >>= 1, a = a * a % q)
    if (e & 1) result = result * a % q;
  return result;
}

// An odd prime q < 2^31 with its Montgomery constants and roots of unity.
struct NttPrime {
  std::uint32_t q;
  std::uint32_t q_inv_neg;   // -1 / q mod 2^32
  std::uint32_t r_mod;       // 2^32 mod q
  std::uint32_t r2_mod;      // 2^64 mod q
  int order;                 // k, the largest with 2^k dividing q - 1: lengths up to 2^k
  std::uint32_t unity_root;  // a primitive 2^k-th root of unity mod q
};

// True for the primes NttPrime can describe: q odd, prime and < 2^31. O(log q) with
// a deterministic Miller-Rabin test (bases 2, 7, 61 decide every q < 4,759,123,141).
bool IsNttPrime(std::uint64_t q);

// -1 / q mod 2^32 for any odd q, Montgomery's q_inv_neg. O(1).
static constexpr std::uint32_t NegatedInverse(std::uint32_t q) {
  // Newton's iteration doubles the correct low bits of 1 / q, from 1 (one bit).
  std::uint32_t inv = 1;
  for (int i = 0; i < 5; ++i) inv *= 2 - q * inv;
  return 0 - inv;
}

// The constants of q. Requires IsNttPrime(q). O(sqrt(q)) for the primitive root.
static constexpr NttPrime MakeNttPrime(std::uint32_t q) {
  NttPrime prime{};
  prime.q = q;
  prime.q_inv_neg = NegatedInverse(q);
  prime.r_mod = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % q);
  prime.r2_mod = static_cast<std::uint32_t>(std::uint64_t{prime.r_mod} * prime.r_mod % q);
  prime.order = std::countr_zero(q - 1);
  // g generates the group when g^((q - 1) / f) != 1 for every prime factor f of q - 1,
  // of which there are at most 9 (the product of the first ten primes exceeds 2^31).
  std::uint64_t factors[9] = {};
  int count = 0;
  std::uint64_t rest = q - 1;
  for (std::uint64_t f = 2; f * f <= rest; ++f) {
    if (rest % f != 0) continue;
    factors[count++] = f;
    while (rest % f == 0) rest /= f;
  }
  if (rest > 1) factors[count++] = rest;
  for (std::uint64_t g = 2;; ++g) {
    bool generator = true;
    for (int i = 0; i < count; ++i) generator = generator && PowMod(g, (q - 1) / factors[i], q) != 1;
    if (generator) {
      prime.unity_root = static_cast<std::uint32_t>(PowMod(g, (q - 1) >> prime.order, q));
      return prime;
    }
  }
}

// a * b / 2^32 mod q for any odd q < 2^31 (prime or not), q_inv_neg = -1 / q mod 2^32,
// and a * b < q * 2^32 (e.g. a, b < q); result in [0, q).
// t + m * q < 2^32 * q + 2^32 * q = 2^33 * q < 2^64, and (t + m * q) / 2^32 < 2q, so
// one subtraction is enough.
static inline std::uint32_t MontMul(std::uint32_t a, std::uint32_t b, std::uint32_t q, std::uint32_t q_inv_neg) {
  const std::uint64_t t = std::uint64_t{a} * b;
  const std::uint32_t m = static_cast<std::uint32_t>(t) * q_inv_neg;
  const auto u = static_cast<std::uint32_t>((t + std::uint64_t{m} * q) >> 32);
  return u >= q ? u - q : u;
}

// MontMul modulo prime.q.
static inline std::uint32_t MontMul(std::uint32_t a, std::uint32_t b, const NttPrime& prime) {
  return MontMul(a, b, prime.q, prime.q_inv_neg);
}

// x mod q in Montgomery form (x * 2^32 mod q), for x < q.
static inline std::uint32_t ToMontgomery(std::uint32_t x, const NttPrime& prime) {
  return MontMul(x, prime.r2_mod, prime);
}

// Shoup's products by a factor w < q < 2^31 used many times: w' = floor(w 2^32 / q),
// below 2^32 as w < q. O(1), one division, made once per factor.
static inline std::uint32_t ShoupQuotient(std::uint32_t w, std::uint32_t q) {
  return static_cast<std::uint32_t>((std::uint64_t{w} << 32) / q);
}

// b w mod q in [0, q) for b < 2^32, w < q < 2^31, w_shoup = ShoupQuotient(w, q). As
// w 2^32 / q - 1 < w' <= w 2^32 / q, e = floor(b w' / 2^32) lies in (b w / q - 2, b w / q],
// so b w - e q is b w mod q or that plus q: in [0, 2q), below 2^32, so it is exact
// modulo 2^32, and one conditional subtraction (AddMod's minimum) leaves [0, q).
// Three multiplies.
static inline std::uint32_t MulShoup(std::uint32_t b, std::uint32_t w, std::uint32_t w_shoup, std::uint32_t q) {
  const auto estimate = static_cast<std::uint32_t>((std::uint64_t{b} * w_shoup) >> 32);
  const std::uint32_t r = b * w - estimate * q, less = r - q;
  return less < r ? less : r;  // r - q wraps above r when r < q
}

}  // namespace solver
