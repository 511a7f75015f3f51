#include "solver/product/ntt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <span>
#include <vector>

#include "solver/product/tree.hpp"
#include "tests/testing/kernels.hpp"

namespace solver {
// How test listings and failures name a kernel (found by argument-dependent lookup).
void PrintTo(NttKernel kernel, std::ostream* out) {
  *out << (kernel == NttKernel::kPortable ? "portable" : kernel == NttKernel::kAvx2 ? "avx2" : "avx512");
}
}  // namespace solver

namespace {

using solver::NttKernel;
using Words = std::vector<std::uint32_t>;

// Every prime the product uses: the CRT primes and 998,244,353 (a direct modulus).
std::vector<std::uint32_t> Primes() {
  std::vector<std::uint32_t> primes(std::begin(solver::kCrtPrimes), std::end(solver::kCrtPrimes));
  primes.push_back(998'244'353);
  return primes;
}

// n residues modulo q, uniform.
Words RandomResidues(std::size_t n, std::uint32_t q, std::mt19937_64& rng) {
  Words words(n);
  for (auto& v : words) v = static_cast<std::uint32_t>(rng() % q);
  return words;
}

// The cyclic convolution of a and b (same power-of-two length) modulo q, plainly. O(L^2).
Words CyclicSchoolbook(const Words& a, const Words& b, std::uint32_t q) {
  Words c(a.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) {
      std::uint32_t& t = c[(i + j) % a.size()];
      t = static_cast<std::uint32_t>((t + std::uint64_t{a[i]} * b[j]) % q);
    }
  return c;
}

// x * y mod q, plainly.
std::uint32_t Times(std::uint64_t x, std::uint64_t y, std::uint32_t q) { return static_cast<std::uint32_t>(x * y % q); }

TEST(Ntt, PrimesAndTheirRoots) {
  for (const std::uint32_t q : Primes()) {
    ASSERT_TRUE(solver::IsNttPrime(q)) << q;
    const solver::NttPrime prime = solver::MakeNttPrime(q);
    EXPECT_EQ(std::uint32_t{prime.q * (0 - prime.q_inv_neg)}, 1u);
    EXPECT_GE(prime.order, 23);
    // unity_root has order exactly 2^order: its 2^(order-1)-th power is -1.
    std::uint64_t w = prime.unity_root;
    for (int i = 1; i < prime.order; ++i) w = w * w % q;
    EXPECT_EQ(w, q - 1u) << q;
  }
  for (const std::uint64_t composite : {1ull, 2ull, 9ull, 561ull, 25326001ull, 3215031751ull, 4294967297ull})
    EXPECT_FALSE(solver::IsNttPrime(composite)) << composite;
  for (const std::uint64_t prime : {3ull, 5ull, 7ull, 61ull, 97ull, 1'000'000'007ull, 2147483647ull})
    EXPECT_TRUE(solver::IsNttPrime(prime)) << prime;
  EXPECT_FALSE(solver::IsNttPrime(2147483659ull));  // prime, but not below 2^31
}

// Round trips and convolutions at every length the tree uses up to 512 (powers of
// two), for every prime and kernel; each kernel's transform equals the portable one.
TEST(Ntt, ConvolutionsMatchTheSchoolbookProduct) {
  std::mt19937_64 rng(5);
  for (const std::uint32_t q : Primes()) {
    const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(q), 10);
    const std::uint32_t r = roots.prime.r_mod;  // 2^32 mod q
    for (std::size_t length = 1; length <= 1024; length *= 2) {
      Words a = RandomResidues(length, q, rng), b = RandomResidues(length, q, rng);
      if (length >= 4) a[0] = b[length - 1] = q - 1;
      const Words expected = CyclicSchoolbook(a, b, q);
      Words portable_forward = a;
      solver::ForwardTransform(NttKernel::kPortable, roots, portable_forward);
      for (const NttKernel kernel : test_support::SupportedNttKernels()) {
        SCOPED_TRACE(testing::Message() << "q = " << q << ", L = " << length << ", kernel " << int(kernel));
        Words x = a, y = b;
        solver::ForwardTransform(kernel, roots, x);
        EXPECT_EQ(x, portable_forward);
        Words round_trip = x;
        solver::InverseTransform(kernel, roots, round_trip);
        for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(round_trip[i], Times(a[i], length, q));
        solver::ForwardTransform(kernel, roots, y);
        solver::PointwiseProduct(kernel, roots.prime, x, y);
        solver::InverseTransform(kernel, roots, x);
        // x = L * c / 2^32.
        for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(Times(x[i], r, q), Times(expected[i], length, q));
      }
    }
  }
}

// Long transforms, whose first rounds the vector kernels run block by block, equal
// the portable ones, forward and inverse; the lengths leave blocks of an even and of
// an odd number of rounds.
TEST(Ntt, LongTransformsOfEveryKernelMatchThePortableOne) {
  std::mt19937_64 rng(9);
  for (const std::uint32_t q : {2013265921u, 998'244'353u}) {
    const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(q), 18);
    for (const std::size_t length : {std::size_t{1} << 15, std::size_t{1} << 16, std::size_t{1} << 17, std::size_t{1} << 18}) {
      const Words a = RandomResidues(length, q, rng);
      Words forward = a, inverse = a;
      solver::ForwardTransform(NttKernel::kPortable, roots, forward);
      solver::InverseTransform(NttKernel::kPortable, roots, inverse);
      for (const NttKernel kernel : test_support::SupportedNttKernels()) {
        Words x = a, y = a;
        solver::ForwardTransform(kernel, roots, x);
        solver::InverseTransform(kernel, roots, y);
        EXPECT_TRUE(x == forward) << "q = " << q << ", L = " << length << ", kernel " << int(kernel);
        EXPECT_TRUE(y == inverse) << "q = " << q << ", L = " << length << ", kernel " << int(kernel);
      }
    }
  }
}

// The transform of a lower half equals the whole transform of it with zeros above.
TEST(Ntt, TransformOfALowerHalfIsThatOfTheZeroPaddedWhole) {
  std::mt19937_64 rng(14);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(998'244'353), 17);
  for (std::size_t length = 2; length <= (1u << 17); length *= 2) {
    Words a(length, 0);
    for (std::size_t i = 0; i < length / 2; ++i) a[i] = static_cast<std::uint32_t>(rng() % roots.prime.q);
    Words expected = a;
    solver::ForwardTransform(NttKernel::kPortable, roots, expected);
    for (const NttKernel kernel : test_support::SupportedNttKernels()) {
      Words x = a;
      std::fill(x.begin() + static_cast<std::ptrdiff_t>(length / 2), x.end(), 12345);  // not read
      solver::ForwardTransformOfLowerHalf(kernel, roots, x);
      EXPECT_TRUE(x == expected) << "L = " << length << ", kernel " << int(kernel);
    }
  }
}

// The upper half of a zero-padded operand's transform, from the lower half's points.
TEST(Ntt, UpperHalfIsThatOfTheTransformOfALowerHalf) {
  std::mt19937_64 rng(15);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(998'244'353), 13);
  for (std::size_t length = 2; length <= (1u << 13); length *= 2) {
    const std::size_t half = length / 2;
    Words a(length, 0);
    for (std::size_t i = 0; i < half; ++i) a[i] = static_cast<std::uint32_t>(rng() % roots.prime.q);
    Words expected = a;
    solver::ForwardTransform(NttKernel::kPortable, roots, expected);
    for (const NttKernel kernel : test_support::SupportedNttKernels()) {
      Words x(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(half));
      solver::ForwardTransformUpperHalf(kernel, roots, x);
      EXPECT_TRUE(std::equal(x.begin(), x.end(), expected.begin() + static_cast<std::ptrdiff_t>(half)))
          << "L = " << length << ", kernel " << int(kernel);
    }
  }
}

// Output i of a transform is the value at TransformPoint(i): the transform of t.
TEST(Ntt, TransformPointsAreTheValuesOfT) {
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(2013265921), 10);
  for (std::size_t length = 2; length <= (1u << 10); length *= 2) {
    Words t(length, 0);
    t[1] = 1;
    solver::ForwardTransform(NttKernel::kPortable, roots, t);
    for (std::size_t i = 0; i < length; ++i)
      ASSERT_EQ(solver::MontMul(solver::TransformPoint(roots, i), 1, roots.prime), t[i]) << "L = " << length << ", " << i;
  }
}

// PointwiseProductAndSum of T(2^32 f) and T(g) with k_a = 1, k_b = 2^32 gives the
// product T(f) T(g) and T(f + g + t f g), t f g taken cyclically, for every kernel
// and lengths that are not multiples of the lanes as well as transform lengths.
TEST(Ntt, PointwiseProductAndSumIsTheTransformOfTheNode) {
  std::mt19937_64 rng(16);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(1811939329), 9);
  const std::uint32_t q = roots.prime.q;
  for (std::size_t length = 1; length <= (1u << 9); length *= 2) {
    const Words f = RandomResidues(length, q, rng), g = RandomResidues(length, q, rng);
    Words node = CyclicSchoolbook(f, g, q);  // t f g: the product moved up one place
    std::rotate(node.rbegin(), node.rbegin() + 1, node.rend());
    for (std::size_t i = 0; i < length; ++i) node[i] = static_cast<std::uint32_t>((std::uint64_t{node[i]} + f[i] + g[i]) % q);
    Words a(length), b = g, product = CyclicSchoolbook(f, g, q);
    for (std::size_t i = 0; i < length; ++i) a[i] = solver::ToMontgomery(f[i], roots.prime);
    for (Words* w : {&a, &b, &node, &product}) solver::ForwardTransform(NttKernel::kPortable, roots, *w);
    for (const NttKernel kernel : test_support::SupportedNttKernels()) {
      Words x = a, sum(length);
      solver::PointwiseProductAndSum(kernel, roots, x, b, sum, 1, roots.prime.r_mod);
      EXPECT_TRUE(x == product) << "product, L = " << length << ", kernel " << int(kernel);
      EXPECT_TRUE(sum == node) << "sum, L = " << length << ", kernel " << int(kernel);
    }
  }
  // The vector forms' last few lanes, against the portable form.
  for (std::size_t length = 1; length <= 70; ++length) {
    const Words a = RandomResidues(length, q, rng), b = RandomResidues(length, q, rng);
    Words expected = a, expected_sum(length);
    solver::PointwiseProductAndSum(NttKernel::kPortable, roots, expected, b, expected_sum, 12345, q - 1);
    for (const NttKernel kernel : test_support::SupportedNttKernels()) {
      Words x = a, sum(length);
      solver::PointwiseProductAndSum(kernel, roots, x, b, sum, 12345, q - 1);
      EXPECT_TRUE(x == expected && sum == expected_sum) << "L = " << length << ", kernel " << int(kernel);
    }
  }
}

// Pointwise products of every kernel at lengths that are not multiples of the lanes.
TEST(Ntt, PointwiseProductsOfEveryKernelMatch) {
  std::mt19937_64 rng(6);
  const solver::NttPrime prime = solver::MakeNttPrime(2013265921);
  for (std::size_t length = 1; length <= 70; ++length) {
    Words a(length), b(length);
    for (auto& v : a) v = static_cast<std::uint32_t>(rng() % prime.q);
    for (auto& v : b) v = static_cast<std::uint32_t>(rng() % prime.q);
    Words expected = a;
    solver::PointwiseProduct(NttKernel::kPortable, prime, expected, b);
    for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(Times(expected[i], prime.r_mod, prime.q), Times(a[i], b[i], prime.q));
    for (const NttKernel kernel : test_support::SupportedNttKernels()) {
      Words x = a;
      solver::PointwiseProduct(kernel, prime, x, b);
      EXPECT_EQ(x, expected) << int(kernel) << " at " << length;
    }
  }
}

TEST(WordModulus, MulAddModMatchesA128BitRemainder) {
  using U = unsigned __int128;
  std::mt19937_64 rng(8);
  const std::uint64_t top = std::uint64_t{1} << 63;
  for (const std::uint64_t p : std::vector<std::uint64_t>{2ull, 3ull, 4ull, 97ull, 998'244'353ull, 1'000'000'007ull, (1ull << 31) - 1,
                                (1ull << 32) + 1, (1ull << 40) - 87, (1ull << 62) - 57, top - 1, top,
                                6'000'000'000ull}) {
    const solver::WordModulus m = solver::MakeWordModulus(p);
    for (int i = 0; i < 20'000; ++i) {
      const std::uint64_t a = i < 4 ? p - 1 - i % 2 : rng() % p, b = i < 4 ? p - 1 : rng() % p;
      const std::uint64_t c = i % 3 == 0 ? ~std::uint64_t{0} - i : rng();
      ASSERT_EQ(solver::MulAddMod(a, b, c, m), static_cast<std::uint64_t>((U{a} * b + c) % p))
          << p << ": " << a << " * " << b << " + " << c;
    }
  }
}

TEST(NarrowModulus, RemWordMatchesTheRemainder) {
  std::mt19937_64 rng(9);
  const std::uint64_t top = std::uint64_t{1} << 63, ones = ~std::uint64_t{0};
  for (const std::uint64_t p : std::vector<std::uint64_t>{2ull, 3ull, 4ull, 97ull, 998'244'353ull, 1'000'000'007ull, (1ull << 31) - 1,
                                (1ull << 32) - 1, (1ull << 32) + 1, (1ull << 40) - 87, top - 1, top}) {
    const solver::NarrowModulus m = solver::MakeNarrowModulus(p);
    for (int i = 0; i < 20'000; ++i) {
      // The ends of the range and the multiples of p beside them, then uniform words.
      const std::uint64_t x = i < 3 ? ones - i : i < 6 ? (ones / p) * p - (i - 4) : i == 6 ? 0 : rng();
      ASSERT_EQ(solver::RemWord(x, m), x % p) << p << ": " << x;
    }
  }
}

// The elementary symmetric sums modulo p, plainly in 128-bit arithmetic. O(n^2).
std::vector<std::uint64_t> PlainSums(const std::vector<std::uint64_t>& x, std::uint64_t p) {
  using U = unsigned __int128;
  std::vector<std::uint64_t> e(x.size() + 1, 0);
  e[0] = 1 % p;
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t k = i + 1; k >= 1; --k) e[k] = static_cast<std::uint64_t>((U{e[k - 1]} * x[i] + e[k]) % p);
  return {e.begin() + 1, e.end()};
}

// Every value p - 1: the coefficients of the products are the largest the CRT bound
// allows for their size, C(n, k) (p - 1)^k before reduction; with p = 2^63 and
// 2^62 - 57 they need every prime the bound counts. Transform lengths capped small
// reach the blocks.
TEST(ProductTreeSums, LargestCoefficientsAndBlocks) {
  for (const std::uint64_t p : std::vector<std::uint64_t>{std::uint64_t{1} << 63, (std::uint64_t{1} << 62) - 57, 1'000'000'007ull,
                                998'244'353ull, 3ull}) {
    for (const std::size_t n : {17u, 33u, 100u, 257u, 700u}) {
      for (const int log_max : {30, 3, 5}) {
        for (const NttKernel kernel : test_support::SupportedNttKernels()) {
          std::vector<std::uint64_t> x(n, p - 1);
          const auto expected = PlainSums(x, p);
          solver::ProductTreeSums(x, p, kernel, log_max);
          ASSERT_EQ(x, expected) << "p = " << p << ", n = " << n << ", log_max = " << log_max;
        }
      }
    }
  }
}

// Every size up to 300, so every shape of the tree's products, on the direct path
// (998,244,353) and on three and five primes, against the plain sums.
TEST(ProductTreeSums, EverySizeUpToThreeHundred) {
  std::mt19937_64 rng(10);
  for (const std::uint64_t p : std::vector<std::uint64_t>{998'244'353, 1'000'000'007, std::uint64_t{1} << 63}) {
    std::vector<std::uint64_t> x;
    for (std::size_t n = 1; n <= 300; ++n) {
      x.push_back(rng() % 8 == 0 ? 0 : rng() % p);
      const auto expected = PlainSums(x, p);
      for (const NttKernel kernel : test_support::SupportedNttKernels()) {
        std::vector<std::uint64_t> e = x;
        solver::ProductTreeSums(e, p, kernel);
        ASSERT_EQ(e, expected) << "p = " << p << ", n = " << n << ", kernel " << int(kernel);
      }
    }
  }
}

// Each vector kernel against the portable one: transforms of every power-of-two length
// up to 2^16, pointwise products, Garner's digits and whole products; a kernel the CPU
// lacks is skipped, saying so.
class VectorKernel : public testing::TestWithParam<NttKernel> {};

TEST_P(VectorKernel, MatchesThePortableKernel) {
  const NttKernel kernel = GetParam();
  if (!solver::KernelSupported(kernel)) GTEST_SKIP() << "this CPU lacks kernel " << int(kernel);
  std::mt19937_64 rng(11);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(1811939329), 16);
  const std::uint32_t q = roots.prime.q;
  for (std::size_t length = 1; length <= (1u << 16); length *= 2) {
    const Words a = RandomResidues(length, q, rng), b = RandomResidues(length, q, rng);
    Words x = a, y = a;
    solver::ForwardTransform(NttKernel::kPortable, roots, x);
    solver::ForwardTransform(kernel, roots, y);
    ASSERT_TRUE(x == y) << "forward, L = " << length;
    solver::PointwiseProduct(NttKernel::kPortable, roots.prime, x, b);
    solver::PointwiseProduct(kernel, roots.prime, y, b);
    ASSERT_TRUE(x == y) << "pointwise, L = " << length;
    solver::InverseTransform(NttKernel::kPortable, roots, x);
    solver::InverseTransform(kernel, roots, y);
    ASSERT_TRUE(x == y) << "inverse, L = " << length;
  }
  // Full words, and words below 2^32 (whose high halves the vector forms skip).
  for (const std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0xFFFFFFFF}}) {
    for (std::size_t n = 0; n <= 70; ++n) {
      std::vector<std::uint64_t> words(n);
      for (auto& w : words) w = rng() & mask;
      Words expected(n), got(n);
      solver::LoadWords(NttKernel::kPortable, roots.prime, words, 12345, q - 1, expected);
      solver::LoadWords(kernel, roots.prime, words, 12345, q - 1, got);
      ASSERT_EQ(got, expected) << "load, n = " << n << ", mask " << mask;
    }
  }
  std::vector<solver::NttPrime> primes;
  for (const std::uint32_t p : solver::kCrtPrimes) primes.push_back(solver::MakeNttPrime(p));
  for (std::size_t k = 1; k <= primes.size(); ++k) {
    const solver::MixedRadix radix = solver::MakeMixedRadix(std::span(primes).first(k));
    const std::size_t stride = 40;
    for (const std::size_t count : {1u, 5u, 16u, 17u, 31u, 37u, 40u}) {
      // Rows of exactly `count` values but the last, a stride apart.
      Words rows((k - 1) * stride + count);
      for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < count; ++i) rows[j * stride + i] = static_cast<std::uint32_t>(rng() % primes[j].q);
      Words expected = rows;
      solver::MixedRadixDigits(NttKernel::kPortable, radix, expected.data(), stride, count);
      solver::MixedRadixDigits(kernel, radix, rows.data(), stride, count);
      ASSERT_EQ(rows, expected) << k << " primes, " << count << " values";
      for (const std::uint32_t m : {3u, 1'000'000'007u, 2'147'483'647u}) {
        const solver::DigitWeights weights = solver::MakeDigitWeights(radix, m);
        Words residues = rows;
        solver::DigitResidues(NttKernel::kPortable, weights, expected.data(), stride, count);
        solver::DigitResidues(kernel, weights, residues.data(), stride, count);
        ASSERT_EQ(residues, expected) << k << " primes, " << count << " values modulo " << m;
        expected = rows;
      }
    }
  }
  for (const std::uint64_t p : std::vector<std::uint64_t>{998'244'353, 1'000'000'007, (1ull << 40) - 87, 1ull << 63}) {
    std::vector<std::uint64_t> x(5000);
    for (auto& v : x) v = rng() % p;
    std::vector<std::uint64_t> e = x;
    solver::ProductTreeSums(x, p, NttKernel::kPortable);
    solver::ProductTreeSums(e, p, kernel);
    ASSERT_TRUE(x == e) << "p = " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, VectorKernel, testing::Values(NttKernel::kAvx2, NttKernel::kAvx512),
                         [](const testing::TestParamInfo<NttKernel>& info) { return testing::PrintToString(info.param); });

// LoadWords with (2^96, 2^64) mod q is w * 2^32 mod q, for words of every size.
TEST(Ntt, LoadWordsReducesAndScales) {
  using U = unsigned __int128;
  std::mt19937_64 rng(13);
  for (const std::uint32_t q : Primes()) {
    const solver::NttPrime prime = solver::MakeNttPrime(q);
    const auto high = static_cast<std::uint32_t>((U{1} << 96) % q), low = static_cast<std::uint32_t>((U{1} << 64) % q);
    std::vector<std::uint64_t> words = {0, 1, q - 1u, q, ~std::uint64_t{0}, std::uint64_t{1} << 63};
    for (int i = 0; i < 200; ++i) words.push_back(rng() >> (rng() % 64));
    Words out(words.size());
    solver::LoadWords(NttKernel::kPortable, prime, words, high, low, out);
    for (std::size_t i = 0; i < words.size(); ++i)
      ASSERT_EQ(out[i], static_cast<std::uint32_t>((U{words[i]} << 32) % q)) << q << ": " << words[i];
  }
}

// The CRT primes' constants, and the product of the first k as a 128-bit number (k <= 4).
std::vector<solver::NttPrime> CrtPrimeConstants() {
  std::vector<solver::NttPrime> primes;
  for (const std::uint32_t p : solver::kCrtPrimes) primes.push_back(solver::MakeNttPrime(p));
  return primes;
}
unsigned __int128 ProductOfFirst(const std::vector<solver::NttPrime>& primes, std::size_t k) {
  unsigned __int128 product = 1;
  for (std::size_t j = 0; j < k; ++j) product *= primes[j].q;
  return product;
}

// Value i of a sample below modulus: near 0, near the top and in between.
unsigned __int128 SampleBelow(unsigned __int128 modulus, int i, std::mt19937_64& rng) {
  using U = unsigned __int128;
  return i < 3 ? U(i) : i < 6 ? modulus - U(i - 2) : ((U(rng()) << 64) | rng()) % modulus;
}

// Garner's digits give back the value: for products of the primes' residues of known
// values below q_0 ... q_(k-1) (as 128-bit numbers, k <= 4), the digits' sum.
TEST(MixedRadix, DigitsGiveBackTheValue) {
  using U = unsigned __int128;
  std::mt19937_64 rng(12);
  const std::vector<solver::NttPrime> primes = CrtPrimeConstants();
  for (std::size_t k = 1; k <= 4; ++k) {
    const solver::MixedRadix radix = solver::MakeMixedRadix(std::span(primes).first(k));
    const U modulus = ProductOfFirst(primes, k);
    for (int round = 0; round < 200; ++round) {
      const U v = SampleBelow(modulus, round, rng);
      Words rows(k);
      for (std::size_t j = 0; j < k; ++j) rows[j] = static_cast<std::uint32_t>(v % primes[j].q);
      solver::MixedRadixDigits(NttKernel::kPortable, radix, rows.data(), 1, 1);
      U sum = 0, weight = 1;
      for (std::size_t j = 0; j < k; ++j) {
        ASSERT_LT(rows[j], primes[j].q);
        sum += weight * rows[j];
        weight *= primes[j].q;
      }
      ASSERT_TRUE(sum == v) << k << " primes, round " << round;
    }
  }
}

// DigitResidues gives the value modulo odd m < 2^31, prime or not, from the digits of
// values near 0, near the top of the primes' product and in between, with the
// neighbours of each value in the same rows (k <= 4, as 128-bit numbers).
TEST(MixedRadix, DigitResiduesAreTheValuesModuloM) {
  using U = unsigned __int128;
  std::mt19937_64 rng(14);
  const std::vector<solver::NttPrime> primes = CrtPrimeConstants();
  for (std::size_t k = 1; k <= 4; ++k) {
    const solver::MixedRadix radix = solver::MakeMixedRadix(std::span(primes).first(k));
    const U modulus = ProductOfFirst(primes, k);
    const std::size_t count = 50;
    std::vector<U> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = SampleBelow(modulus, static_cast<int>(i), rng);
    Words digits(k * count);
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t i = 0; i < count; ++i) digits[j * count + i] = static_cast<std::uint32_t>(values[i] % primes[j].q);
    solver::MixedRadixDigits(NttKernel::kPortable, radix, digits.data(), count, count);
    for (const std::uint32_t m : {3u, 9u, 97u, 65'537u, 998'244'353u, 1'000'000'007u, 2'013'265'921u, 2'147'483'647u}) {
      Words rows = digits;
      solver::DigitResidues(NttKernel::kPortable, solver::MakeDigitWeights(radix, m), rows.data(), count, count);
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(rows[i], static_cast<std::uint32_t>(values[i] % m)) << k << " primes, value " << i << ", m = " << m;
      ASSERT_TRUE(std::equal(rows.begin() + count, rows.end(), digits.begin() + count)) << "the other rows are kept";
    }
  }
}

}  // namespace
