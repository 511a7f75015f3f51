#include "solver/product/arithmetic/arithmetic.hpp"

#include <bit>
#include <initializer_list>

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

bool IsNttPrime(std::uint64_t q) {
  if (q < 3 || q % 2 == 0 || q >= (std::uint64_t{1} << 31)) return false;
  for (const std::uint64_t a : {2, 7, 61}) {
    if (q == a) return true;
    if (!StrongProbablePrime(q, a)) return false;
  }
  return true;
}

}  // namespace solver
