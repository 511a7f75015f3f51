#pragma once
// The vector forms of the node's step (solver/product/tree/combine.hpp), the entries of the
// levels' tables (solver/product/kernels.hpp), each compiled for its level in a file
// of its own (cmake/isa.cmake) and entered only through a table the CPU supports:
// CombineRow's, and those of CrtReconstruction::CombineNode (solver/product/crt/crt.hpp)
// from Garner's digits: in double lanes for p < 2^50 (AVX2 and FMA), in words (pairs
// of digits in vectors, their weighted sums in 128-bit scalars) for any p (AVX2).

#include <cstddef>
#include <cstdint>

#include "solver/product/arithmetic/word_modulus.hpp"

#if defined(__x86_64__)
namespace solver::avx2 {

// CombineRow of the n words at s, children of a and n - a words, 1 <= a <= n - a, with
// c_i = product[i] for i < n - 1, 2 <= p < 2^31, s's words and product's entries below
// p. Four words a vector. O(n).
void CombineRowAvx2(std::uint64_t* s, std::size_t n, std::size_t a, const std::uint32_t* product, std::uint32_t p);

// The same Combine for 2 <= p = modulus.p <= 2^63, with c_i = v_i mod p for the values
// v_i = d_0 + q_0 d_1 + q_0 q_1 d_2 + ... of the digits d_t = rows[t stride + i] < q_t,
// t < k, 1 <= k <= 6, stride >= n - 1, q_t = primes[t] < 2^30, weights[t] =
// q_0 ... q_(t-1) mod p. The digits are taken in pairs, x_j = d_(2j) + q_(2j) d_(2j+1)
// < 2^60 (four at a time), and each word is one 128-bit sum a_k + b_k + x_0 + x_1
// weights[2] + x_2 weights[4] (fewer terms for fewer primes) reduced once. O(k n).
void CombineDigitPairsAvx2(std::uint64_t* s, std::size_t n, std::size_t a, const std::uint32_t* rows,
                           std::size_t stride, const std::uint32_t* primes, const std::uint64_t* weights, std::size_t k,
                           const WordModulus& modulus);

}  // namespace solver::avx2

namespace solver::fma {

// Combine of the n words at s as CombineRowAvx2, with c_i = sum over t < k of
// rows[t stride + i] weights[t] mod p for i < n - 1: the digits below 2^30, stride >=
// n - 1, weights[0] = 1, weights[t] < p, 1 <= k <= 6, 2 <= p < 2^50, s's words below p.
// Four words a vector in double lanes. O(k n).
void CombineDigitsFma(std::uint64_t* s, std::size_t n, std::size_t a, const std::uint32_t* rows, std::size_t stride,
                      const std::uint64_t* weights, std::size_t k, std::uint64_t p);

}  // namespace solver::fma
#endif
