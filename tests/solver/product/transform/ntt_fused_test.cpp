// The fused transforms of solver/product/ntt.hpp and convolution.hpp, each against the
// composition of the calls it stands for, run by the portable kernel: the reference; the
// vector drivers' fused forms also on emulated lanes, on any CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "solver/product/crt/crt.hpp"
#include "solver/product/transform/convolution.hpp"
#include "solver/product/transform/ntt.hpp"
#include "tests/testing/kernels.hpp"
#include "tests/testing/transform_forms.hpp"

namespace {

using solver::cpu::IsaLevel;
using Residues = std::vector<std::uint32_t>;

// TransformTimesIsTheTransformThenThePointwiseProduct runs for every kernel, skipped
// where the CPU lacks its instruction sets.
class FusedTransforms : public test_support::LevelParamTest {};
INSTANTIATE_TEST_SUITE_P(Kernels, FusedTransforms, testing::ValuesIn(test_support::kEveryLevel),
                         test_support::LevelParamName());

constexpr int kLogMax = 14;

// The primes below 2^30, whose vector butterflies are lazy (998,244,353 and the CRT
// primes), and 2,013,265,921 above, whose butterflies reduce every value.
std::vector<std::uint32_t> Primes() {
  std::vector<std::uint32_t> primes(std::begin(solver::kCrtPrimes), std::end(solver::kCrtPrimes));
  primes.insert(primes.end(), {998'244'353, 2'013'265'921});
  return primes;
}

// The inputs of length n modulo q: all q - 1 (the lazy sums at their bounds' ends),
// all 0, q - 1 and 0 in turn, and uniform residues with the top ones every few.
std::vector<std::pair<std::string, Residues>> Inputs(std::size_t n, std::uint32_t q, std::mt19937_64& rng) {
  Residues alternating(n), random(n);
  for (std::size_t i = 0; i < n; ++i) {
    alternating[i] = i % 2 == 0 ? q - 1 : 0;
    random[i] = i % 7 == 3 ? q - 1 - static_cast<std::uint32_t>(rng() % 4) : static_cast<std::uint32_t>(rng() % q);
  }
  return {{"top", Residues(n, q - 1)}, {"zero", Residues(n, 0)}, {"alternating", alternating}, {"random", random}};
}

// The fused transforms, each a row: the composition of the calls it stands for, run by
// the portable kernel, and the fused call, run by a form (the kernels and the emulated
// drivers, tests/testing/transform_forms.hpp; the public operations alone by the
// kernels). From x and b (and the constants), each leaves its results in x and, where
// writes_sum, in sum, whose every entry it writes.
struct FusedCase {
  const char* name;
  std::size_t min_length;  // to 2^kLogMax, every power of two
  bool kernels_only;
  bool writes_sum;
  void (*composition)(const solver::NttRoots& t, Residues& x, const Residues& b, Residues& sum, std::uint32_t k_a,
                      std::uint32_t k_b);
  void (*fused)(const test_support::TransformForm& form, const solver::NttRoots& t, Residues& x, const Residues& b,
                Residues& sum, std::uint32_t k_a, std::uint32_t k_b);
};

constexpr IsaLevel kPortable = IsaLevel::kPortable;

const FusedCase kFusedCases[] = {
    // ForwardTransformTimes is ForwardTransform then PointwiseProduct.
    {"ForwardTimes", 1, false, false,
     [](const solver::NttRoots& t, Residues& x, const Residues& b, Residues&, std::uint32_t, std::uint32_t) {
       solver::ForwardTransform(kPortable, t, x);
       solver::PointwiseProduct(kPortable, t.prime, x, b);
     },
     [](const test_support::TransformForm& form, const solver::NttRoots& t, Residues& x, const Residues& b, Residues&,
        std::uint32_t, std::uint32_t) { form.forward_times(t, x, b); }},
    // ForwardTransformOfLowerHalfTimes is ForwardTransformOfLowerHalf then
    // PointwiseProduct, the upper half of x holding what it must not read.
    {"LowerHalfTimes", 2, true, false,
     [](const solver::NttRoots& t, Residues& x, const Residues& b, Residues&, std::uint32_t, std::uint32_t) {
       std::fill(x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2), x.end(), 0);
       solver::ForwardTransform(kPortable, t, x);
       solver::PointwiseProduct(kPortable, t.prime, x, b);
     },
     [](const test_support::TransformForm& form, const solver::NttRoots& t, Residues& x, const Residues& b, Residues&,
        std::uint32_t, std::uint32_t) {
       std::fill(x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2), x.end(), 12345);  // not read
       solver::ForwardTransformOfLowerHalfTimes(*form.kernel, t, x, b);
     }},
    // InverseTransformOfProductAndSum is PointwiseProductAndSum then InverseTransform,
    // both outputs.
    {"InverseOfProductAndSum", 1, false, true,
     [](const solver::NttRoots& t, Residues& x, const Residues& b, Residues& sum, std::uint32_t k_a,
        std::uint32_t k_b) {
       solver::PointwiseProductAndSum(kPortable, t, x, b, sum, k_a, k_b);
       solver::InverseTransform(kPortable, t, x);
     },
     [](const test_support::TransformForm& form, const solver::NttRoots& t, Residues& x, const Residues& b,
        Residues& sum, std::uint32_t k_a,
        std::uint32_t k_b) { form.inverse_of_product_and_sum(t, x, b, sum, k_a, k_b); }},
};

struct FusedParam {
  const FusedCase* fused;
  test_support::TransformForm form;
};
void PrintTo(const FusedParam& p, std::ostream* out) { *out << p.fused->name << " by " << p.form.name; }

// Every row for every form that can run it.
std::vector<FusedParam> FusedParams() {
  std::vector<FusedParam> params;
  for (const FusedCase& c : kFusedCases)
    for (const test_support::TransformForm& form : test_support::EveryTransformForm())
      if (form.kernel || !c.kernels_only) params.push_back({&c, form});
  return params;
}

class FusedForms : public testing::TestWithParam<FusedParam> {
 protected:
  void SetUp() override {
    if (const std::string missing = GetParam().form.Missing(); !missing.empty()) GTEST_SKIP() << missing;
  }
};
INSTANTIATE_TEST_SUITE_P(Forms, FusedForms, testing::ValuesIn(FusedParams()),
                         [](const testing::TestParamInfo<FusedParam>& info) {
                           return std::string(info.param.fused->name) + "_" + info.param.form.name;
                         });

// Each fused call is its composition at every length of its row, for every prime and
// every pair of edge and random inputs, the constants k_a, k_b q - 1 or random.
TEST_P(FusedForms, IsTheCompositionOfItsCalls) {
  const FusedCase& c = *GetParam().fused;
  const test_support::TransformForm& form = GetParam().form;
  std::mt19937_64 rng(21);
  for (const std::uint32_t q : Primes()) {
    const solver::NttRoots roots = solver::MakeNttRoots(solver::MakeNttPrime(q), kLogMax);
    for (std::size_t length = c.min_length; length <= (std::size_t{1} << kLogMax); length *= 2) {
      const auto inputs = Inputs(length, q, rng);
      for (const auto& [a_name, a] : inputs)
        for (const auto& [b_name, b] : inputs) {
          const std::uint32_t k_a = rng() % 2 == 0 ? q - 1 : static_cast<std::uint32_t>(rng() % q);
          const std::uint32_t k_b = rng() % 2 == 0 ? q - 1 : static_cast<std::uint32_t>(rng() % q);
          Residues expected = a, expected_sum(length, 7), x = a, sum(length, 9);
          c.composition(roots, expected, b, expected_sum, k_a, k_b);
          c.fused(form, roots, x, b, sum, k_a, k_b);
          ASSERT_TRUE(x == expected) << "q = " << q << ", L = " << length << ", a " << a_name << ", b " << b_name;
          if (c.writes_sum) {
            ASSERT_TRUE(sum == expected_sum)
                << "sum, q = " << q << ", L = " << length << ", a " << a_name << ", b " << b_name;
          }
        }
    }
  }
}

// TransformTimes is Transform then PointwiseProduct, for every count of words up to the
// length (whole, lower half, and an empty upper half), full words and words at the
// top of the residues.
TEST_P(FusedTransforms, TransformTimesIsTheTransformThenThePointwiseProduct) {
  const IsaLevel kernel = GetParam();
  std::mt19937_64 rng(23);
  for (const std::uint32_t q : {998'244'353u, solver::kCrtPrimes[0], 2'013'265'921u}) {
    const solver::ConvolutionPrime prime = solver::MakeConvolutionPrime(solver::MakeNttPrime(q), 10);
    for (std::size_t length = 1; length <= 1024; length *= 2) {
      const Residues other = Inputs(length, q, rng)[3].second;
      // At and about the half, where the transform of a lower half begins.
      const std::set<std::size_t> counts = {1,
                                            std::max<std::size_t>(1, length / 4),
                                            std::max<std::size_t>(1, length / 2),
                                            length / 2 + 1,
                                            std::max<std::size_t>(1, length - 1),
                                            length};
      for (const std::size_t n : counts) {
        std::vector<std::uint64_t> words(n);
        for (std::size_t i = 0; i < n; ++i) words[i] = i % 3 == 0 ? q - 1u : i % 3 == 1 ? ~std::uint64_t{0} : rng();
        for (const solver::LoadScale& scale :
             {prime.left, prime.right[static_cast<std::size_t>(std::countr_zero(length))]}) {
          Residues expected(length), x(length, 12345);
          solver::Transform(IsaLevel::kPortable, prime, words, expected, scale);
          solver::PointwiseProduct(IsaLevel::kPortable, prime.roots.prime, expected, other);
          solver::TransformTimes(kernel, prime, words, x, scale, other);
          ASSERT_TRUE(x == expected) << "q = " << q << ", L = " << length << ", " << n << " words";
        }
      }
    }
  }
}

}  // namespace
