#pragma once
// What the product's tests share: the primes its convolutions run modulo, random inputs
// with their edge values, and the plain product of two operands.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "solver/product/crt/crt.hpp"

namespace test_support {

// Every prime the product convolves modulo: the CRT primes, 998,244,353 (p itself, of
// 2-adic order 23) and 7681 (p itself, of order 9).
inline std::vector<std::uint32_t> ConvolutionPrimes() {
  std::vector<std::uint32_t> primes(std::begin(solver::kCrtPrimes), std::end(solver::kCrtPrimes));
  primes.insert(primes.end(), {998'244'353, 7681});
  return primes;
}

// n words for operands reduced on loading, modulo q: an eighth each all ones, a
// multiple of q, q - 1 and zero, the rest any word.
inline std::vector<std::uint64_t> RandomWords(std::size_t n, std::uint32_t q, std::mt19937_64& rng) {
  std::vector<std::uint64_t> words(n);
  for (auto& w : words) {
    switch (rng() % 8) {
      case 0: w = ~std::uint64_t{0}; break;
      case 1: w = (rng() >> 32) * q; break;
      case 2: w = q - 1; break;
      case 3: w = 0; break;
      default: w = rng();
    }
  }
  return words;
}

// n residues below p, 1 <= p: with edges an eighth each 0, 1 and p - 1 and the rest
// uniform; without, all uniform.
inline std::vector<std::uint64_t> RandomResidues(std::size_t n, std::uint64_t p, std::mt19937_64& rng,
                                                 bool edges = true) {
  std::vector<std::uint64_t> x(n);
  for (auto& v : x) {
    switch (edges ? rng() % 8 : 7) {
      case 0: v = 0; break;
      case 1: v = 1 % p; break;
      case 2: v = p - 1; break;
      default: v = rng() % p;
    }
  }
  return x;
}

// The a + b - 1 coefficients of a * b modulo q, each word taken mod q, plainly: sums of
// products of residues, each at most (q - 1)^2, kept in words and reduced after every
// `rows` rows of a, so that rows (q - 1)^2 + q - 1 < 2^64. 2 <= q < 2^32. O(a b).
inline std::vector<std::uint32_t> SchoolbookProduct(const std::vector<std::uint64_t>& a,
                                                    const std::vector<std::uint64_t>& b, std::uint32_t q) {
  const std::uint64_t square = std::uint64_t{q - 1} * (q - 1);
  const std::size_t rows = static_cast<std::size_t>((~std::uint64_t{0} - q) / square);
  std::vector<std::uint64_t> sums(a.size() + b.size() - 1, 0), right(b.size());
  for (std::size_t j = 0; j < b.size(); ++j) right[j] = b[j] % q;
  for (std::size_t i = 0, reduced = 0; i < a.size(); ++i) {
    const std::uint64_t x = a[i] % q;
    for (std::size_t j = 0; j < b.size(); ++j) sums[i + j] += x * right[j];
    if (i + 1 - reduced == rows || i + 1 == a.size()) {  // the sums that rows [reduced, i] reached
      for (std::size_t k = reduced; k < i + b.size(); ++k) sums[k] %= q;
      reduced = i + 1;
    }
  }
  return {sums.begin(), sums.end()};
}

}  // namespace test_support
