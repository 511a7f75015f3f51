#include "solver/product/transform/ntt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "solver/product/crt/crt.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/transform_forms.hpp"

namespace {

using solver::cpu::IsaLevel;
using Words = std::vector<std::uint32_t>;

// Each test of Transforms runs for every kernel, against a plain reference; each of
// VectorTransforms for each vector kernel, and of VectorForms (below) for each vector
// form, against the portable one.
class Transforms : public test_support::LevelParamTest {};
class VectorTransforms : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, Transforms, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());
INSTANTIATE_TEST_SUITE_P(Kernels, VectorTransforms, testing::ValuesIn(test_support::kVectorLevels),
                         test_support::LevelParamName());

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

// The value of a (coefficients a[0], a[1], ...) at w modulo q, by Horner's rule. O(L).
std::uint32_t ValueAt(const Words& a, std::uint64_t w, std::uint32_t q) {
  std::uint64_t value = 0;
  for (std::size_t j = a.size(); j-- > 0;) value = (value * w + a[j]) % q;
  return static_cast<std::uint32_t>(value);
}

// Transforms, round trips and convolutions at every length the tree uses up to 1,024
// (powers of two), for every prime: output i of the forward transform is the value of
// the input at TransformPoint(i), and the convolution is the schoolbook product.
TEST_P(Transforms, ConvolutionsMatchTheSchoolbookProduct) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(5);
  for (const std::uint32_t q : Primes()) {
    const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(q), 10);
    const std::uint32_t r = roots.prime.r_mod;  // 2^32 mod q
    for (std::size_t length = 1; length <= 1024; length *= 2) {
      SCOPED_TRACE(testing::Message() << "q = " << q << ", L = " << length);
      Words a = RandomResidues(length, q, rng), b = RandomResidues(length, q, rng);
      if (length >= 4) a[0] = b[length - 1] = q - 1;
      const Words expected = CyclicSchoolbook(a, b, q);
      Words x = a, y = b;
      solver::ForwardTransform(kernel, roots, x);
      for (std::size_t i = 0; i < length; ++i)
        ASSERT_EQ(x[i], ValueAt(a, solver::MontMul(solver::TransformPoint(roots, i), 1, roots.prime), q)) << i;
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

// The transform of a lower half equals the portable transform of it with zeros above.
TEST_P(Transforms, TransformOfALowerHalfIsThatOfTheZeroPaddedWhole) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(14);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(998'244'353), 17);
  for (std::size_t length = 2; length <= (1u << 17); length *= 2) {
    Words a(length, 0);
    for (std::size_t i = 0; i < length / 2; ++i) a[i] = static_cast<std::uint32_t>(rng() % roots.prime.q);
    Words expected = a;
    solver::ForwardTransform(IsaLevel::kPortable, roots, expected);
    Words x = a;
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(length / 2), x.end(), 12345);  // not read
    solver::ForwardTransformOfLowerHalf(kernel, roots, x);
    EXPECT_TRUE(x == expected) << "L = " << length;
  }
}

// The upper half of a zero-padded operand's transform, from the lower half's points,
// against the portable transform of the whole.
TEST_P(Transforms, UpperHalfIsThatOfTheTransformOfALowerHalf) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(15);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(998'244'353), 13);
  for (std::size_t length = 2; length <= (1u << 13); length *= 2) {
    const std::size_t half = length / 2;
    Words a(length, 0);
    for (std::size_t i = 0; i < half; ++i) a[i] = static_cast<std::uint32_t>(rng() % roots.prime.q);
    Words expected = a;
    solver::ForwardTransform(IsaLevel::kPortable, roots, expected);
    Words x(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(half));
    solver::ForwardTransformUpperHalf(kernel, roots, x);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), expected.begin() + static_cast<std::ptrdiff_t>(half)))
        << "L = " << length;
  }
}

// Output i of a transform is the value at TransformPoint(i): the transform of t.
TEST(Ntt, TransformPointsAreTheValuesOfT) {
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(2013265921), 10);
  for (std::size_t length = 2; length <= (1u << 10); length *= 2) {
    Words t(length, 0);
    t[1] = 1;
    solver::ForwardTransform(IsaLevel::kPortable, roots, t);
    for (std::size_t i = 0; i < length; ++i)
      ASSERT_EQ(solver::MontMul(solver::TransformPoint(roots, i), 1, roots.prime), t[i])
          << "L = " << length << ", " << i;
  }
}

// PointwiseProductAndSum of T(2^32 f) and T(g) with k_a = 1, k_b = 2^32 gives the
// product T(f) T(g) and T(f + g + t f g), t f g taken cyclically, at transform lengths;
// and at every length to 70, which leaves the vector forms' last few lanes, the
// formula of its contract entry by entry.
TEST_P(Transforms, PointwiseProductAndSumIsTheTransformOfTheNode) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(16);
  const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(1811939329), 9);
  const solver::NttPrime& prime = roots.prime;
  const std::uint32_t q = prime.q;
  for (std::size_t length = 1; length <= (1u << 9); length *= 2) {
    const Words f = RandomResidues(length, q, rng), g = RandomResidues(length, q, rng);
    Words node = CyclicSchoolbook(f, g, q);  // t f g: the product moved up one place
    std::rotate(node.rbegin(), node.rbegin() + 1, node.rend());
    for (std::size_t i = 0; i < length; ++i)
      node[i] = static_cast<std::uint32_t>((std::uint64_t{node[i]} + f[i] + g[i]) % q);
    Words a(length), b = g, product = CyclicSchoolbook(f, g, q);
    for (std::size_t i = 0; i < length; ++i) a[i] = solver::ToMontgomery(f[i], prime);
    for (Words* w : {&a, &b, &node, &product}) solver::ForwardTransform(IsaLevel::kPortable, roots, *w);
    Words x = a, sum(length);
    solver::PointwiseProductAndSum(kernel, roots, x, b, sum, 1, prime.r_mod);
    EXPECT_TRUE(x == product) << "product, L = " << length;
    EXPECT_TRUE(sum == node) << "sum, L = " << length;
  }
  const std::uint32_t k_a = 12345, k_b = q - 1;
  for (std::size_t length = 1; length <= 70; ++length) {
    const Words a = RandomResidues(length, q, rng), b = RandomResidues(length, q, rng);
    Words x = a, sum(length);
    solver::PointwiseProductAndSum(kernel, roots, x, b, sum, k_a, k_b);
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint32_t p = solver::MontMul(a[i], b[i], prime);
      const auto g = static_cast<std::uint32_t>(
          (b[i] + std::uint64_t{solver::MontMul(p, solver::TransformPoint(roots, i), prime)}) % q);
      const std::uint64_t expected =
          (std::uint64_t{solver::MontMul(a[i], k_a, prime)} + solver::MontMul(g, k_b, prime)) % q;
      ASSERT_EQ(x[i], p) << "L = " << length << ", " << i;
      ASSERT_EQ(sum[i], expected) << "L = " << length << ", " << i;
    }
  }
}

// Pointwise products at lengths that are not multiples of the lanes: a b / 2^32.
TEST_P(Transforms, PointwiseProductsAtEveryLength) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(6);
  const solver::NttPrime prime = solver::MakeNttPrime(2013265921);
  for (std::size_t length = 1; length <= 70; ++length) {
    const Words a = RandomResidues(length, prime.q, rng), b = RandomResidues(length, prime.q, rng);
    Words x = a;
    solver::PointwiseProduct(kernel, prime, x, b);
    for (std::size_t i = 0; i < length; ++i)
      ASSERT_EQ(Times(x[i], prime.r_mod, prime.q), Times(a[i], b[i], prime.q)) << "L = " << length << ", " << i;
  }
}

// The vector forms' transforms against the portable ones, each case an operation, an
// input and a length, for each form (the kernels and the emulated drivers at 8 and 16
// lanes), modulo each prime of its row. Edge inputs: all q - 1 drives the lazy sums to
// their bounds' ends; 0 and q - 1 in turn, and the top 16 residues at random, the rest.
enum class Op { kForward, kInverse, kUpperHalf, kPointwise };
enum class Input { kRandom, kAllTop, kAllZero, kAlternating, kNearTop };

std::ostream& operator<<(std::ostream& out, Op op) {
  const char* names[] = {"forward", "inverse", "upper half", "pointwise"};
  return out << names[static_cast<int>(op)];
}
std::ostream& operator<<(std::ostream& out, Input input) {
  const char* names[] = {"random", "all top", "all zero", "alternating", "near top"};
  return out << names[static_cast<int>(input)];
}

Words InputOf(Input input, std::size_t n, std::uint32_t q, std::mt19937_64& rng) {
  Words x(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (input) {
      case Input::kRandom: x[i] = static_cast<std::uint32_t>(rng() % q); break;
      case Input::kAllTop: x[i] = q - 1; break;
      case Input::kAllZero: x[i] = 0; break;
      case Input::kAlternating: x[i] = i % 2 == 0 ? q - 1 : 0; break;
      case Input::kNearTop: x[i] = q - 1 - static_cast<std::uint32_t>(rng() % 16); break;
    }
  }
  return x;
}

struct VectorCase {
  std::vector<Op> ops;
  std::vector<Input> inputs;
  std::vector<std::uint32_t> primes;
  std::size_t min_length, max_length;  // every power of two between
};

const VectorCase kVectorCases[] = {
    // Long transforms, whose first rounds the vector forms run block by block; the
    // lengths leave blocks of an even and of an odd number of rounds.
    {{Op::kForward, Op::kInverse}, {Input::kRandom}, {2013265921u, 998'244'353u}, 1u << 15, 1u << 18},
    // Edge inputs at every length from the vector forms' least to 2^17, past the lengths
    // from which they split into blocks: modulo primes below 2^30, whose butterflies keep
    // values in [0, 2q) or [0, 4q) and reduce them in the last round, and above 2^30,
    // whose butterflies reduce every value.
    {{Op::kForward, Op::kInverse, Op::kUpperHalf},
     {Input::kAllTop, Input::kAllZero, Input::kAlternating, Input::kNearTop},
     {998'244'353u, solver::kCrtPrimes[5], 2013265921u, 2130706433u},
     16,
     1u << 17},
    // Every power-of-two length up to 2^16, and the products of the transforms.
    {{Op::kForward, Op::kInverse, Op::kPointwise}, {Input::kRandom}, {1811939329u}, 1, 1u << 16},
};

class VectorForms : public test_support::TransformFormTest {};
INSTANTIATE_TEST_SUITE_P(Forms, VectorForms, testing::ValuesIn(test_support::VectorTransformForms()),
                         test_support::FormParamName());

TEST_P(VectorForms, TransformsMatchThePortableOnes) {
  const test_support::TransformForm& form = GetParam();
  const test_support::TransformForm portable = test_support::KernelForm(IsaLevel::kPortable);
  std::mt19937_64 rng(9);
  for (const VectorCase& c : kVectorCases)
    for (const std::uint32_t q : c.primes) {
      // Roots for 2^18 points: the upper half of a transform of 2L <= 2^18 points.
      const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(q), 18);
      for (std::size_t length = c.min_length; length <= c.max_length; length *= 2)
        for (const Input input : c.inputs)
          for (const Op op : c.ops) {
            SCOPED_TRACE(testing::Message() << op << ", q = " << q << ", L = " << length << ", input " << input);
            const Words a = InputOf(input, length, q, rng), b = InputOf(Input::kRandom, length, q, rng);
            Words expected = a, x = a;
            for (const auto& [f, y] : {std::pair{&portable, &expected}, std::pair{&form, &x}}) {
              switch (op) {
                case Op::kForward: f->forward(roots, *y, 0); break;
                case Op::kInverse: f->inverse(roots, *y); break;
                case Op::kUpperHalf: f->forward(roots, *y, 1); break;
                case Op::kPointwise: f->pointwise(roots.prime, *y, b); break;
              }
            }
            ASSERT_TRUE(x == expected);
          }
    }
}

// Each vector kernel against the portable one: loads, Garner's digits and the values'
// residues (whole products: tests/solver/product/tree_test.cpp).
TEST_P(VectorTransforms, LoadsAndDigitsMatchThePortableOnes) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(11);
  const solver::NttPrime prime = solver::MakeNttPrime(1811939329);
  const std::uint32_t q = prime.q;
  // Full words, and words below 2^32 (whose high halves the vector forms skip).
  for (const std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0xFFFFFFFF}}) {
    for (std::size_t n = 0; n <= 70; ++n) {
      std::vector<std::uint64_t> words(n);
      for (auto& w : words) w = rng() & mask;
      Words expected(n), got(n);
      solver::LoadWords(IsaLevel::kPortable, prime, words, 12345, q - 1, expected);
      solver::LoadWords(kernel, prime, words, 12345, q - 1, got);
      ASSERT_EQ(got, expected) << "load, n = " << n << ", mask " << mask;
    }
  }
  std::vector<solver::NttPrime> primes;
  for (const std::uint32_t p : solver::kCrtPrimes) primes.push_back(solver::MakeNttPrime(p));
  for (std::size_t k = 1; k <= primes.size(); ++k) {
    const solver::MixedRadix radix = solver::MakeMixedRadix(std::span(primes).first(k));
    const std::size_t stride = 40;
    for (const std::size_t count : {1u, 5u, 16u, 17u, 31u, 37u, 40u}) {
      // Rows of exactly `count` values but the last, a stride apart; the residues q_j - 1
      // and 0 (the ends of the lazy sums) every few values, random between.
      Words rows((k - 1) * stride + count);
      for (std::size_t j = 0; j < k; ++j)
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint32_t q = primes[j].q;
          rows[j * stride + i] = i % 3 == 0 ? q - 1 : i % 5 == 0 ? 0 : static_cast<std::uint32_t>(rng() % q);
        }
      const Words residues = rows;
      Words expected = rows;
      solver::MixedRadixDigits(IsaLevel::kPortable, radix, expected.data(), stride, count);
      solver::MixedRadixDigits(kernel, radix, rows.data(), stride, count);
      ASSERT_EQ(rows, expected) << k << " primes, " << count << " values";
      for (const std::uint32_t m : {3u, 1'000'000'007u, 2'147'483'645u, 2'147'483'647u}) {
        const solver::DigitWeights weights = solver::MakeDigitWeights(radix, m);
        Words got = residues;
        expected = residues;
        solver::ValueResidues(IsaLevel::kPortable, radix, weights, expected.data(), stride, count);
        solver::ValueResidues(kernel, radix, weights, got.data(), stride, count);
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + count, expected.begin()))
            << k << " primes, " << count << " values modulo " << m;
      }
    }
  }
}

// The vector forms hold a value's digits in registers, six primes' at most
// (MixedRadixDigits' and ValueResidues' contracts): given seven, they stop the program
// rather than pass their registers.
TEST_P(VectorTransforms, DigitsAndResiduesStopOnSevenPrimes) {
  const IsaLevel kernel = GetParam();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<solver::NttPrime> primes;
  for (const std::uint32_t p : solver::kCrtPrimes) primes.push_back(solver::MakeNttPrime(p));
  // And the largest prime below 2^30, not among them, within twice each of them.
  for (std::uint32_t q = (1u << 30) - 1; primes.size() < 7; q -= 2)
    if (solver::IsNttPrime(q)) primes.push_back(solver::MakeNttPrime(q));
  const solver::MixedRadix radix = solver::MakeMixedRadix(primes);
  const solver::DigitWeights weights = solver::MakeDigitWeights(radix, 1'000'000'007);
  Words rows(7 * 16, 1);
  EXPECT_DEATH(solver::MixedRadixDigits(kernel, radix, rows.data(), 16, 16), "");
  EXPECT_DEATH(solver::ValueResidues(kernel, radix, weights, rows.data(), 16, 16), "");
}

// LoadWords with (2^96, 2^64) mod q is w * 2^32 mod q, for words of every size.
TEST_P(Transforms, LoadWordsReducesAndScales) {
  const IsaLevel kernel = GetParam();
  using U = unsigned __int128;
  std::mt19937_64 rng(13);
  for (const std::uint32_t q : Primes()) {
    const solver::NttPrime prime = solver::MakeNttPrime(q);
    const auto high = static_cast<std::uint32_t>((U{1} << 96) % q), low = static_cast<std::uint32_t>((U{1} << 64) % q);
    std::vector<std::uint64_t> words = {0, 1, q - 1u, q, ~std::uint64_t{0}, std::uint64_t{1} << 63};
    for (int i = 0; i < 200; ++i) words.push_back(rng() >> (rng() % 64));
    Words out(words.size());
    solver::LoadWords(kernel, prime, words, high, low, out);
    for (std::size_t i = 0; i < words.size(); ++i)
      ASSERT_EQ(out[i], static_cast<std::uint32_t>((U{words[i]} << 32) % q)) << q << ": " << words[i];
  }
}

// LoadWords with any scale (high, low < q, the ends 0 and q - 1 among them) gives the
// portable form's residues, word by word, for words of every size, modulo the primes
// and one above 2^30 (15 2^27 + 1), where no two products' sum fits lazily.
TEST_P(Transforms, LoadWordsMatchesThePortableFormAtAnyScale) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(14);
  std::vector<std::uint32_t> primes = Primes();
  primes.push_back(2'013'265'921);
  for (const std::uint32_t q : primes) {
    const solver::NttPrime prime = solver::MakeNttPrime(q);
    std::vector<std::uint64_t> words = {0, 1, q - 1u, q, ~std::uint64_t{0}, std::uint64_t{1} << 63};
    for (int i = 0; i < 200; ++i) words.push_back(rng() >> (rng() % 64));
    std::vector<std::uint64_t> narrow_words(words.size());
    for (auto& word : narrow_words) word = rng() >> 32;  // every high half 0
    for (int trial = 0; trial < 12; ++trial) {
      const std::uint32_t high = trial == 0 ? 0 : trial == 1 ? q - 1 : static_cast<std::uint32_t>(rng() % q);
      const std::uint32_t low = trial == 0 ? q - 1 : trial == 1 ? 0 : static_cast<std::uint32_t>(rng() % q);
      for (const auto* source : {&words, &narrow_words}) {
        Words out(source->size()), expected(source->size());
        solver::LoadWords(kernel, prime, *source, high, low, out);
        solver::LoadWords(IsaLevel::kPortable, prime, *source, high, low, expected);
        ASSERT_EQ(out, expected) << q << ": high " << high << ", low " << low;
      }
    }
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
      solver::MixedRadixDigits(IsaLevel::kPortable, radix, rows.data(), 1, 1);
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

// ValueResidues gives the value modulo odd m < 2^31, prime or not, of values near 0,
// near the top of the primes' product and in between, with the neighbours of each value
// in the same rows (k <= 4, as 128-bit numbers).
TEST_P(Transforms, ValueResiduesAreTheValuesModuloM) {
  const IsaLevel kernel = GetParam();
  using U = unsigned __int128;
  std::mt19937_64 rng(14);
  const std::vector<solver::NttPrime> primes = CrtPrimeConstants();
  for (std::size_t k = 1; k <= 4; ++k) {
    const solver::MixedRadix radix = solver::MakeMixedRadix(std::span(primes).first(k));
    const U modulus = ProductOfFirst(primes, k);
    const std::size_t count = 50;
    std::vector<U> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = SampleBelow(modulus, static_cast<int>(i), rng);
    Words residues(k * count);
    for (std::size_t j = 0; j < k; ++j)
      for (std::size_t i = 0; i < count; ++i)
        residues[j * count + i] = static_cast<std::uint32_t>(values[i] % primes[j].q);
    for (const std::uint32_t m : {3u, 9u, 97u, 65'537u, 998'244'353u, 1'000'000'007u, 2'013'265'921u, 2'147'483'647u}) {
      Words rows = residues;
      solver::ValueResidues(kernel, radix, solver::MakeDigitWeights(radix, m), rows.data(), count, count);
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(rows[i], static_cast<std::uint32_t>(values[i] % m)) << k << " primes, value " << i << ", m = " << m;
    }
  }
}

}  // namespace
