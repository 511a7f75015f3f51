#pragma once
// The plain reference for the product's sums: e_1 ... e_n of residues modulo p by the
// quadratic recurrence in 128-bit arithmetic.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

// e_k(x) mod p at [k - 1], k = 1 ... x.size(), for x_i < p, 1 <= p <= 2^64 - 1: each step
// e_(k-1) x_i + e_k < 2^128. O(n^2).
inline std::vector<std::uint64_t> PlainSums(const std::vector<std::uint64_t>& x, std::uint64_t p) {
  using U = unsigned __int128;
  std::vector<std::uint64_t> e(x.size() + 1, 0);
  e[0] = 1 % p;
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t k = i + 1; k >= 1; --k) e[k] = static_cast<std::uint64_t>((U{e[k - 1]} * x[i] + e[k]) % p);
  return {e.begin() + 1, e.end()};
}

}  // namespace test_support
