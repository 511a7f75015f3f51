#pragma once
// The vector forms of the node's step (solver/product/tree/combine.hpp), the entries of the
// levels' tables (solver/product/kernels.hpp), each compiled for its level in a file
// of its own (cmake/isa.cmake) and entered only through a table the CPU supports:
// CombineRow's, and those of CrtReconstruction::CombineNode (solver/product/crt/crt.hpp)
// from Garner's digits: in double lanes for p < 2^50 (AVX2 and FMA), in words (pairs
// of digits in vectors, their weighted sums in 128-bit scalars) for any p (AVX2); and
// from the residues themselves by the explicit CRT, in 64-bit and double lanes for any p
// (AVX2 and FMA, AVX-512).

#include <cstddef>
#include <cstdint>

#include "solver/product/arithmetic/word_modulus.hpp"

namespace solver {

// The explicit CRT of k primes q_0 ... q_(k-1) < 2^30 modulo p, 1 <= k <= 6,
// 2 <= p <= 2^63, Q = q_0 ... q_(k-1): a value v < Q / 2 with residues r_j = v mod q_j
// is v = sum of y_j Q / q_j less u Q, for y_j = r_j inverse_j mod q_j (any y_j < 2 q_j
// of that residue) and u = floor(sum of y_j / q_j); so v mod p is the sum of y_j weight_j
// less u top, modulo p. The vector forms take the node's word, a_k + b_k + v mod p, as:
//   y_j = r_j inverse_j mod q_j in [0, 2 q_j) by Shoup's product (exact 32 x 32-bit
//     products: r_j inverse_j and h q_j below 2^60);
//   u = rint(s - 1/4), s = the sum of fl(y_j fl(1 / q_j)) by FMA;
//   x = the sum of y_j weight_j, less u top, plus a_k + b_k, modulo 2^64 (exact low
//     products), congruent to the word modulo p;
//   e = the same sum by FMA with weight_ratio_j, top_ratio and fl(1 / p) in place of
//     weight_j, top and 1, about x / p; then x - (rint(e) - 1) p, less p once if not
//     below p.
// Why u is exact: the true sum S of y_j / q_j is u + v / Q with 0 <= v / Q < 1/2 (the
// margin: v < Q / 2), and s is within 2^-47 of S (each term below 2, its factor within
// 2^-53 relatively, at most 6 FMAs below 12 rounding by 2^-50 each), so s - 1/4 lies in
// (u - 1/4 - 2^-46, u + 1/4 + 2^-46) and rounds to u.
// Why one subtraction is enough: the true X (x before wrapping) is an integer of
// (-12 p, 2^97), X / p below 2^34 in magnitude, and e is within 2^-14 of X / p (each
// ratio within 2^-51 of its quotient, times y_j < 2^31: 2^-20; a_k + b_k < 2p as a double
// within 2^-51 relatively of its value, times fl(1 / p): 2^-49; at most 8 FMAs below 2^34
// rounding by 2^-19 each), so with m = rint(e) - 1, X - m p lies in
// (p (1/2 - 2^-14), p (3/2 + 2^-14)), positive and below 2^64 for p <= 2^63: it is
// x - m p modulo 2^64, and one subtraction of p where it is not below p leaves [0, p).
struct ExplicitCrt {
  std::size_t k;
  std::uint64_t p;
  std::uint64_t top;  // Q mod p
  double inverse_p;   // fl(1 / p)
  double top_ratio;   // fl(fl(top) / fl(p))
  std::uint32_t q[6];
  std::uint32_t inverse[6], inverse_shoup[6];  // (Q / q_j)^-1 mod q_j, floor(inverse_j 2^32 / q_j)
  double inverse_q[6];                         // fl(1 / q_j)
  std::uint64_t weight[6];                     // Q / q_j mod p
  double weight_ratio[6];                      // fl(fl(weight_j) / fl(p))
};

}  // namespace solver

#if defined(__x86_64__)
namespace solver::avx2 {

// Each of these writes positions first <= j < last of the node's step, 0 <= first <= last
// <= n, and no other word; each reads only the words its positions read (combine.hpp),
// so the whole step is the calls on consecutive ranges in ascending order.

// CombineRow of the n words at s, children of a and n - a words, 1 <= a <= n - a, with
// c_i = product[i] for i < n - 1, 2 <= p < 2^31, s's words and product's entries below
// p. Four words a vector. O(last - first).
void CombineRowAvx2(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                    const std::uint32_t* product, std::uint32_t p);

// The same Combine for 2 <= p = modulus.p <= 2^63, with c_i = v_i mod p for the values
// v_i = d_0 + q_0 d_1 + q_0 q_1 d_2 + ... of the digits d_t = rows[t stride + i] < q_t,
// t < k, 1 <= k <= 6, stride >= n - 1, q_t = primes[t] < 2^30, weights[t] =
// q_0 ... q_(t-1) mod p. The digits are taken in pairs, x_j = d_(2j) + q_(2j) d_(2j+1)
// < 2^60 (four at a time), and each word is one 128-bit sum a_k + b_k + x_0 + x_1
// weights[2] + x_2 weights[4] (fewer terms for fewer primes) reduced once.
// O(k (last - first)).
void CombineDigitPairsAvx2(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                           const std::uint32_t* rows, std::size_t stride, const std::uint32_t* primes,
                           const std::uint64_t* weights, std::size_t k, const WordModulus& modulus);

}  // namespace solver::avx2

namespace solver::fma {

// Combine of the n words at s as CombineRowAvx2, with c_i = sum over t < k of
// rows[t stride + i] weights[t] mod p for i < n - 1: the digits below 2^30, stride >=
// n - 1, weights[0] = 1, weights[t] < p, 1 <= k <= 6, 2 <= p < 2^50, s's words below p.
// Four words a vector in double lanes. O(k (last - first)).
void CombineDigitsFma(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                      const std::uint32_t* rows, std::size_t stride, const std::uint64_t* weights, std::size_t k,
                      std::uint64_t p);

// Combine of the n words at s as CombineResiduesAvx512, four words a vector (AVX2 and FMA).
// O(k (last - first)).
void CombineResiduesFma(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                        const std::uint32_t* rows, std::size_t stride, const ExplicitCrt& crt);

}  // namespace solver::fma

namespace solver::avx512 {

// Combine of the n words at s as CombineRowAvx2, with c_i = v_i mod p for the values v_i
// < Q / 2 of the residues r_j = rows[j stride + i] = v_i mod q_j, j < k = crt.k,
// i < n - 1, stride >= n - 1, s's words below p = crt.p (ExplicitCrt). Eight words a
// vector, in 64-bit and double lanes. O(k (last - first)).
void CombineResiduesAvx512(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                           const std::uint32_t* rows, std::size_t stride, const ExplicitCrt& crt);

}  // namespace solver::avx512
#endif
