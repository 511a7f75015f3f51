// WithPrimeCount: each count of primes reaches its own instance, and any other is refused.
#include "solver/product/arithmetic/prime_count.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(PrimeCount, EachCountReachesItsInstance) {
  for (std::size_t k = 1; k <= solver::kMaxPrimes; ++k)
    EXPECT_EQ(solver::WithPrimeCount(k, [](auto count) { return count(); }), k);
}

TEST(PrimeCountDeathTest, CountsOutsideOneToSixAreRefused) {
  for (const std::size_t k : {std::size_t{0}, solver::kMaxPrimes + 1, ~std::size_t{0}})
    EXPECT_DEATH(solver::WithPrimeCount(k, [](auto count) { return count(); }), "") << k;
}

}  // namespace
