/*
 * Builds the twiddle tables of a prime and runs the number-theoretic transforms over them. The
 * portable loops define the results in plain scalar steps, while the public functions pick a
 * kernel table by CPU level and pass their arguments on. MakeNttRoots must run first, since
 * forward, inverse and sum routines read its tables. A convolution goes LoadWords, forward
 * transforms, pointwise product, inverse; forward output is in bit-reversed order, which the
 * product and inverse take as it is, so nothing is reordered.
 */
#include "solver/product/transform/ntt.hpp"

#include <algorithm>

#include "solver/product/kernels.hpp"
#include "solver/product/transform/ntt_kernels.hpp"

namespace solver {

NttRoots MakeNttRoots(const NttPrime& prime, int log_max) {
  // Half of L_max entries, and one entry for log_max 0 as well as 1, so roots[0] exists even for
  // the shortest lengths.
  const std::size_t size = log_max >= 1 ? std::size_t{1} << (log_max - 1) : 1;
  NttRoots t{prime, LargeVector<std::uint32_t>(size), LargeVector<std::uint32_t>(size), {}, {}};
  t.roots[0] = prime.r_mod;  // 1 in Montgomery form
  // w_4m, a primitive 4m-th root, for m = 1, 2, ..., L_max / 4: w_(L_max) =
  // w_(2^k)^(2^k / L_max) by one power, and each w_4m the square of w_8m.
  std::vector<std::uint32_t> w_mont;  // w_mont[i] = w_(2^(i + 2)) in Montgomery form
  // One slot per doubling of the table: log_max = 4 gives size 8 and slots for w_4, w_8 and w_16.
  // With log_max <= 1 the list stays empty and the power below is skipped.
  for (std::size_t m = 1; 2 * m <= size; m *= 2) w_mont.push_back(0);
  if (!w_mont.empty()) {
    // The shift count is why log_max may not exceed prime.order.
    const auto top = PowMod(prime.unity_root, std::uint64_t{1} << (prime.order - log_max), prime.q);
    w_mont.back() = ToMontgomery(static_cast<std::uint32_t>(top), prime);
    // Runs from the second-last slot down to 0; the test before the decrement keeps the unsigned
    // index from wrapping, also with a single slot.
    for (std::size_t i = w_mont.size() - 1; i-- > 0;) w_mont[i] = MontMul(w_mont[i + 1], w_mont[i + 1], prime);
  }
  // Each pass doubles the filled prefix from entries already written. For L_max = 8: roots[1] =
  // w^2, then roots[2] = w and roots[3] = w^2 * w = w^3.
  for (std::size_t m = 1, i = 0; 2 * m <= size; m *= 2, ++i)
    for (std::size_t j = m; j < 2 * m; ++j) t.roots[j] = MontMul(t.roots[j - m], w_mont[i], prime);
  // roots[j] = w^e has the inverse w^(L_max - e) = -w^(L_max / 2 - e); for m <= j < 2m,
  // e and L_max / 2 - e are the odd multiples of L_max / 4m below L_max / 2, in
  // reverse order, so that inverse is -roots[3m - 1 - j] (a unit, never 0: q - r < q).
  t.inverse_roots[0] = t.roots[0];
  // With L_max = 8, j = 2 takes -roots[3] = -w^3 = w^7, the inverse of roots[2] = w.
  for (std::size_t m = 1; m < size; m *= 2)
    for (std::size_t j = m; j < 2 * m; ++j) t.inverse_roots[j] = prime.q - t.roots[3 * m - 1 - j];
  auto shoup = [&](const LargeVector<std::uint32_t>& from) {
    LargeVector<std::uint32_t> to(2 * (from.size() / 32));
    for (std::size_t j = 0; j < from.size() / 32; ++j) {
      // Multiplying by plain 1 divides out 2^32, as Shoup's quotient is taken of the plain
      // residue, not the Montgomery form.
      const std::uint32_t w = MontMul(from[j], 1, prime);
      to[2 * j] = w;
      to[2 * j + 1] = ShoupQuotient(w, prime.q);
    }
    return to;
  };
  t.shoup = shoup(t.roots);
  t.inverse_shoup = shoup(t.inverse_roots);
  return t;
}

namespace ntt_kernels {

void ForwardPortable(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block) {
  const std::uint32_t q = t.prime.q;
  // A single point gives h = 0 and no round; otherwise h reaches 0 after the round h = 1, which
  // ends the loop.
  for (std::size_t m = 1, h = x.size() / 2; h >= 1; m *= 2, h /= 2) {
    for (std::size_t j = 0; j < m; ++j) {
      // Block b splits into 2b and 2b + 1, so after log2(m) rounds the descendants of first_block
      // are first_block * m + j. First block 1 at m = 4 reads roots[4] to roots[7].
      const std::uint32_t r = t.roots[first_block * m + j];
      std::uint32_t* lo = x.data() + 2 * h * j;
      std::uint32_t* hi = lo + h;
      for (std::size_t i = 0; i < h; ++i) {
        const std::uint32_t a = lo[i], b = MontMul(hi[i], r, t.prime);
        lo[i] = AddMod(a, b, q);
        hi[i] = SubMod(a, b, q);
      }
    }
  }
}

void ForwardTimesPortable(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block,
                          std::span<const std::uint32_t> times) {
  ForwardPortable(t, x, first_block);
  PointwisePortable(t.prime, x, times);
}

// Undoes ForwardPortable's rounds from the smallest blocks up, for block 0 only. Nothing divides
// by the length: each round doubles the values, so L points come back as L * f and the caller must
// account for the factor.
void InversePortable(const NttRoots& t, std::span<std::uint32_t> x) {
  const std::uint32_t q = t.prime.q;
  for (std::size_t m = x.size() / 2, h = 1; m >= 1; m /= 2, h *= 2) {
    for (std::size_t j = 0; j < m; ++j) {
      std::uint32_t* lo = x.data() + 2 * h * j;
      std::uint32_t* hi = lo + h;
      const std::uint32_t r = t.inverse_roots[j];
      for (std::size_t i = 0; i < h; ++i) {
        const std::uint32_t a = lo[i], b = hi[i];
        lo[i] = AddMod(a, b, q);
        // The difference comes before the product, the reverse of the forward step: (a + rb) - (a
        // - rb) = 2rb, and the inverse twiddle leaves 2b.
        hi[i] = MontMul(SubMod(a, b, q), r, t.prime);
      }
    }
  }
}

void PointwisePortable(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = MontMul(a[i], b[i], prime);
}

// Handles indices from first on and leaves those below untouched. The index stays absolute because
// TransformPoint depends on the position in the whole transform, so passing a subspan instead
// would pick wrong points.
void PointwiseAndSumPortable(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                             std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b, std::size_t first) {
  const NttPrime& prime = t.prime;
  for (std::size_t i = first; i < a.size(); ++i) {
    const std::uint32_t p = MontMul(a[i], b[i], prime);
    const std::uint32_t g = AddMod(b[i], MontMul(p, TransformPoint(t, i), prime), prime.q);
    sum[i] = AddMod(MontMul(a[i], k_a, prime), MontMul(g, k_b, prime), prime.q);
    // Stored last, since the sum above still needs the old a[i].
    a[i] = p;
  }
}

// Splits a word into 32-bit halves, each scaled by its own constant. The loop is bounded by
// words.size(), so out must be at least as long.
void LoadPortable(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
                  std::span<std::uint32_t> out, std::size_t first) {
  for (std::size_t i = first; i < words.size(); ++i) {
    // Each half < 2^32 and the constants < q, so both products are < q * 2^32.
    const std::uint32_t h = MontMul(static_cast<std::uint32_t>(words[i] >> 32), high, prime);
    out[i] = AddMod(h, MontMul(static_cast<std::uint32_t>(words[i]), low, prime), prime.q);
  }
}

// The table pointers borrow from t, which must outlive the view and keep its tables unresized.
RootsView ViewOf(const NttRoots& t) {
  return {t.prime, t.roots.data(), t.inverse_roots.data(), t.shoup.data(), t.inverse_shoup.data()};
}

}  // namespace ntt_kernels

void LoadWords(cpu::IsaLevel level, const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high,
               std::uint32_t low, std::span<std::uint32_t> out) {
  ProductKernelsOf(level).load(prime, words, high, low, out);
}

void ForwardTransform(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x) {
  ProductKernelsOf(level).forward(t, x, 0);
}

namespace {

// ForwardTransformOfLowerHalf, with forward(y, first_block, offset) transforming the
// block y = x.subspan(offset, y.size()).
template <typename Forward>
void TransformOfLowerHalf(const ProductKernels& k, std::span<std::uint32_t> x, const Forward& forward) {
  const std::size_t half = x.size() / 2;
  // Halves too short for the vector rounds would take the portable form, which is
  // slower than the vector transform of the zero-padded whole.
  if (half < k.vector_length && x.size() >= k.vector_length) {
    // The upper half may hold anything on entry, so it is cleared before the whole is transformed.
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(half), x.end(), 0);
    return forward(x, 0, 0);
  }
  // With a zero upper half the top butterfly gives (lo + 0, lo - 0), so a copy replaces that
  // round. It must precede the first transform, which overwrites the lower half in place.
  std::copy_n(x.begin(), half, x.begin() + static_cast<std::ptrdiff_t>(half));
  forward(x.first(half), 0, 0);
  // Block 1 makes this half use the twiddles that the second half of a full transform would use
  // below its top round.
  forward(x.subspan(half), 1, half);
}

}  // namespace

void ForwardTransformOfLowerHalf(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x) {
  const ProductKernels& k = ProductKernelsOf(level);
  TransformOfLowerHalf(k, x,
                       [&](std::span<std::uint32_t> y, std::size_t block, std::size_t) { k.forward(t, y, block); });
}

void ForwardTransformTimes(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x,
                           std::span<const std::uint32_t> other) {
  ProductKernelsOf(level).forward_times(t, x, 0, other);
}

void ForwardTransformOfLowerHalfTimes(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x,
                                      std::span<const std::uint32_t> other) {
  const ProductKernels& k = ProductKernelsOf(level);
  TransformOfLowerHalf(k, x, [&](std::span<std::uint32_t> y, std::size_t block, std::size_t offset) {
    // The offset keeps each factor aligned with its half: the second call multiplies by other's
    // upper half. In the zero-padded case the slice is all of other.
    k.forward_times(t, y, block, other.subspan(offset, y.size()));
  });
}

void ForwardTransformUpperHalf(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x) {
  // Block 1 reads up to roots[L - 1] in the last round, hence the table must cover 2L points, not
  // just L.
  ProductKernelsOf(level).forward(t, x, 1);
}

void InverseTransform(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> x) {
  ProductKernelsOf(level).inverse(t, x);
}

void PointwiseProduct(cpu::IsaLevel level, const NttPrime& prime, std::span<std::uint32_t> a,
                      std::span<const std::uint32_t> b) {
  ProductKernelsOf(level).pointwise(prime, a, b);
}

void InverseTransformOfProductAndSum(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> a,
                                     std::span<const std::uint32_t> b, std::span<std::uint32_t> sum, std::uint32_t k_a,
                                     std::uint32_t k_b) {
  ProductKernelsOf(level).inverse_of_product_and_sum(t, a, b, sum, k_a, k_b);
}

void PointwiseProductAndSum(cpu::IsaLevel level, const NttRoots& t, std::span<std::uint32_t> a,
                            std::span<const std::uint32_t> b, std::span<std::uint32_t> sum, std::uint32_t k_a,
                            std::uint32_t k_b) {
  ProductKernelsOf(level).pointwise_and_sum(t, a, b, sum, k_a, k_b);
}

}  // namespace solver
