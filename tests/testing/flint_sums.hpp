#pragma once
// FLINT's product of linear factors as the independent reference for the product tree
// (tests and the fuzz target link FLINT where it is found; the programs never do).

#include <flint/nmod_poly.h>

#include <cstdint>
#include <vector>

namespace test_support {

// e_1 ... e_n of x (each < p) modulo p, 2 <= p <= 2^63, from FLINT: prod (t - r_i) with
// r_i = -x_i mod p has the coefficient e_k at t^(n - k). O(n log^2 n).
inline std::vector<std::uint64_t> FlintSums(const std::vector<std::uint64_t>& x, std::uint64_t p) {
  const std::size_t n = x.size();
  std::vector<mp_limb_t> roots(n), coefficients(n + 1);
  for (std::size_t i = 0; i < n; ++i) roots[i] = x[i] == 0 ? 0 : p - x[i];
  nmod_t mod;
  nmod_init(&mod, p);
  _nmod_poly_product_roots_nmod_vec(coefficients.data(), roots.data(), static_cast<slong>(n), mod);
  std::vector<std::uint64_t> e(n);
  for (std::size_t k = 1; k <= n; ++k) e[k - 1] = coefficients[n - k];
  return e;
}

}  // namespace test_support
