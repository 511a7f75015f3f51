// The product-tree shortcut written out plainly, as the baseline that the benchmarks
// compare with: one case read with scanf, FLINT's product of the factors (t + |x_i|)
// modulo |M|, and the largest of the signed sums e_1 ... e_N printed as the solver
// prints it. It assumes what the solver checks first: N >= 2, all values of one sign,
// and no fold step that would wrap; benchmark inputs keep to that.
#include <flint/nmod_poly.h>

#include <cstdio>
#include <vector>

int main() {
  long long n = 0, m = 0;
  if (std::scanf("%lld %lld", &n, &m) != 2 || n < 2) return 2;
  const unsigned long p = m < 0 ? 0 - static_cast<unsigned long>(m) : static_cast<unsigned long>(m);
  std::vector<mp_limb_t> roots(n);
  bool negative = false;
  for (long long i = 0; i < n; ++i) {
    long long x = 0;
    if (std::scanf("%lld", &x) != 1) return 2;
    negative |= x < 0;
    const unsigned long r = (x < 0 ? 0 - static_cast<unsigned long>(x) : static_cast<unsigned long>(x)) % p;
    roots[i] = r == 0 ? 0 : p - r;
  }
  nmod_poly_t product;
  nmod_poly_init(product, p);
  nmod_poly_product_roots_nmod_vec(product, roots.data(), n);
  long long best = 0;
  for (long long k = 1; k <= n; ++k) {
    const auto e = static_cast<long long>(nmod_poly_get_coeff_ui(product, n - k));
    const long long entry = negative && k % 2 == 1 ? -e : e;
    if (k == 1 || entry > best) best = entry;
  }
  nmod_poly_clear(product);
  std::printf("%lld\n", best);
  return 0;
}
