#include "solver/product_path.hpp"

#include <dlfcn.h>
// For FLINT's types and its inline nmod_init only: the product itself is looked up
// in the library at run time.
#include <flint/nmod_poly.h>

#include <algorithm>
#include <limits>

#include "solver/fold.hpp"

namespace solver {
namespace {

constexpr std::uint64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// a * b <= limit, exactly, for any a, b (no product is formed unless it fits).
constexpr bool ProductAtMost(std::uint64_t a, std::uint64_t b, std::uint64_t limit) {
  return a == 0 || b <= limit / a;
}

using ProductRoots = decltype(&_nmod_poly_product_roots_nmod_vec);

// FLINT's product of linear factors, or nullptr if the library or the symbol is
// missing. The library stays loaded for the rest of the run.
ProductRoots LoadProductRoots() {
  void* const flint = dlopen(FLINT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (flint == nullptr) return nullptr;
  return reinterpret_cast<ProductRoots>(dlsym(flint, "_nmod_poly_product_roots_nmod_vec"));
}

// Loaded once, on the first use.
ProductRoots ProductRootsFunction() {
  static const ProductRoots product_roots = LoadProductRoots();
  return product_roots;
}

}  // namespace

bool ProductPathApplies(std::span<const std::int64_t> values, std::int64_t m) {
  if (values.size() < 2 || m == 0) return false;
  const std::uint64_t p = Magnitude(m);
  if (p == 1) return true;
  const bool non_negative = std::all_of(values.begin(), values.end(), [](std::int64_t x) { return x >= 0; });
  const bool non_positive = std::all_of(values.begin(), values.end(), [](std::int64_t x) { return x <= 0; });
  if (!non_negative && !non_positive) return false;

  const std::uint64_t x1 = Magnitude(values[0]), x2 = Magnitude(values[1]);  // each <= 2^63
  const std::uint64_t sum_limit = non_negative ? kInt64Max : kInt64Max + 1;
  if (!ProductAtMost(x1, x2, kInt64Max) || x2 > sum_limit - x1) return false;

  // (p - 1) * (|x| + 1) <= 2^63 - 1  <=>  |x| + 1 <= floor((2^63 - 1) / (p - 1)), and
  // that quotient is >= 1 because p - 1 <= 2^63 - 1, so the bound below is >= 0.
  const std::uint64_t later_bound = kInt64Max / (p - 1) - 1;
  return std::all_of(values.begin() + 2, values.end(),
                     [later_bound](std::int64_t x) { return Magnitude(x) <= later_bound; });
}

bool ProductPathAvailable() { return ProductRootsFunction() != nullptr; }

std::vector<std::int64_t> ProductPathTable(std::span<const std::int64_t> values, std::int64_t m) {
  const std::size_t n = values.size();
  const std::uint64_t p = Magnitude(m);
  if (p == 1) return std::vector<std::int64_t>(n, 0);

  // coefficients[n - k] = e_k(|x_1|, ..., |x_n|) mod p for k = 0 ... n: the product of
  // (t - r_i) with the roots r_i = -|x_i| mod p.
  std::vector<mp_limb_t> coefficients(n + 1);
  {
    std::vector<mp_limb_t> roots(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t r = Magnitude(values[i]) % p;
      roots[i] = r == 0 ? 0 : p - r;
    }
    nmod_t mod;
    nmod_init(&mod, p);
    ProductRootsFunction()(coefficients.data(), roots.data(), static_cast<slong>(n), mod);
  }

  // All values share a sign here; the odd sums of non-positive values are negated.
  // Each coefficient is < p <= 2^63, so it and its negation are int64 values.
  const bool alternate = std::any_of(values.begin(), values.end(), [](std::int64_t x) { return x < 0; });
  std::vector<std::int64_t> table(n);
  for (std::size_t k = 1; k <= n; ++k) {
    const auto c = static_cast<std::int64_t>(coefficients[n - k]);
    table[k - 1] = alternate && k % 2 == 1 ? -c : c;
  }
  return table;
}

std::int64_t ProductPathAnswer(std::span<const std::int64_t> values, std::int64_t m) {
  return MaxEntry(ProductPathTable(values, m));
}

}  // namespace solver
