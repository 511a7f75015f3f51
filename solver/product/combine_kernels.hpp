#pragma once
// The vector forms of the node's step (solver/product/combine.hpp), each compiled for
// its instruction sets in a file of its own and entered only on CPUs that have them:
// CombineRow's when KernelSupported says so, and that of CrtReconstruction::CombineNode
// (solver/product/crt.hpp) from Garner's digits: in double lanes when the CPU has AVX2
// and FMA and p < 2^50, in words (pairs of digits in vectors, their weighted sums in
// 128-bit scalars) for the wider moduli.

#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/product/word_modulus.hpp"

namespace solver::combine_kernels {

#if defined(__x86_64__)
// CombineRow, same requirements, with AVX2.
void CombineRowAvx2(std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                    std::uint32_t p);

// Combine of the n = s.size() words of s, 2 <= n, 1 <= a <= n - a, with
// c_i = sum over t < K of rows[t stride + i] weights[t] mod p for i < n - 1: the digits
// rows[t stride + i] < 2^30, stride >= n - 1 (rows holds K rows of it), weights[0] = 1,
// weights[t] < p, 1 <= K = weights.size() <= 6, 2 <= p < 2^50, s's words below p.
// Four words a vector in double lanes; AVX2 and FMA. O(K n).
void CombineDigitsAvx2Fma(std::span<std::uint64_t> s, std::size_t a, const std::uint32_t* rows, std::size_t stride,
                          std::span<const std::uint64_t> weights, std::uint64_t p);

// The same Combine for 2 <= p = modulus.p <= 2^63, with c_i = v_i mod p for the values
// v_i = d_0 + q_0 d_1 + q_0 q_1 d_2 + ... of the digits d_t = rows[t stride + i] < q_t,
// t < K = primes.size(), 1 <= K <= 6, q_t = primes[t] < 2^30, weights[t] =
// q_0 ... q_(t-1) mod p (weights.size() = K). The digits are taken in pairs,
// x_j = d_(2j) + q_(2j) d_(2j+1) < 2^60 (four at a time with AVX2), and each word is one
// 128-bit sum a_k + b_k + x_0 + x_1 weights[2] + x_2 weights[4] (fewer terms for fewer
// primes) reduced once. AVX2. O(K n).
void CombineDigitPairsAvx2(std::span<std::uint64_t> s, std::size_t a, const std::uint32_t* rows, std::size_t stride,
                           std::span<const std::uint32_t> primes, std::span<const std::uint64_t> weights,
                           const WordModulus& modulus);
#endif

}  // namespace solver::combine_kernels
