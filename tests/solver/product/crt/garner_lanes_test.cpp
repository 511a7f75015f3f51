// Garner's digits and the values' residues written over the lane traits (solver/product/crt/
// garner_lanes.hpp) on emulated lanes of 8 and 16 (tests/testing/emulated_lanes.hpp), so that
// any CPU runs the vector forms' steps, against the portable forms: every prime count,
// counts on and off multiples of one and two vectors, the residues 0 and q_j - 1 (the
// ends of the lazy sums) among uniform ones. The levels' own entries are tested through
// the public operations (tests/solver/product/transform/ntt_test.cpp).
#include "solver/product/crt/garner_lanes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "solver/product/crt/crt.hpp"
#include "tests/testing/emulated_lanes.hpp"

namespace {

using solver::cpu::IsaLevel;
using Words = std::vector<std::uint32_t>;

template <typename V, std::size_t K>
void ExpectMatchesPortable(std::mt19937_64& rng) {
  const std::span<const solver::NttPrime> primes = solver::CrtPrimeConstants().first(K);
  const solver::MixedRadix radix = solver::MakeMixedRadix(primes);
  const std::size_t stride = 80;
  for (const std::size_t count : {1u, 5u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 80u}) {
    // The rows end at count, so that the sanitizers catch a word touched past it.
    Words rows((K - 1) * stride + count);
    for (std::size_t j = 0; j < K; ++j)
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t q = primes[j].q;
        rows[j * stride + i] = i % 3 == 0 ? q - 1 : i % 5 == 0 ? 0 : static_cast<std::uint32_t>(rng() % q);
      }
    SCOPED_TRACE(testing::Message() << V::kLanes << " lanes, " << K << " primes, " << count << " values");
    Words expected = rows, got = rows;
    solver::MixedRadixDigits(IsaLevel::kPortable, radix, expected.data(), stride, count);
    solver::garner_lanes::Digits<V, K>(solver::ntt_kernels::ViewOf(radix), got.data(), stride, count);
    ASSERT_EQ(got, expected);
    for (const std::uint32_t m : {3u, 1'000'000'007u, 2'147'483'647u}) {
      const solver::DigitWeights weights = solver::MakeDigitWeights(radix, m);
      expected = rows;
      solver::ValueResidues(IsaLevel::kPortable, radix, weights, expected.data(), stride, count);
      for (const bool one_pass : {true, false}) {
        got = rows;
        if (one_pass) {
          solver::garner_lanes::ValueResidues<V, K>(solver::ntt_kernels::ViewOf(radix),
                                                    solver::ntt_kernels::ViewOf(weights), got.data(), stride, count);
        } else {
          solver::garner_lanes::TwoPassValueResidues<V, K>(
              solver::ntt_kernels::ViewOf(radix), solver::ntt_kernels::ViewOf(weights), got.data(), stride, count);
        }
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + count, expected.begin()))
            << "modulo " << m << (one_pass ? ", one pass" : ", two passes");
      }
    }
  }
}

template <typename V, std::size_t... kCounts>
void ExpectEveryCountMatchesPortable(std::index_sequence<kCounts...>, std::mt19937_64& rng) {
  (ExpectMatchesPortable<V, kCounts + 1>(rng), ...);
}

TEST(GarnerLanes, EmulatedLanesMatchThePortableForms) {
  std::mt19937_64 rng(31);
  const auto counts = std::make_index_sequence<std::size(solver::kCrtPrimes)>();
  ExpectEveryCountMatchesPortable<test_support::EmulatedLanes<8>>(counts, rng);
  ExpectEveryCountMatchesPortable<test_support::EmulatedLanes<16>>(counts, rng);
}

}  // namespace
