#pragma once
// The products of the tree (solver/product/tree/tree.hpp) that p's own transforms do not
// take are found exactly, modulo k primes q_i of (2^29, 2^30), each with 2^23 | q_i - 1
// (kCrtPrimes; below 2^30 for the transforms' lazy butterflies), and put together by
// the Chinese remainder theorem (Garner's mixed radix, solver/product/crt/garner.hpp, or
// the explicit CRT, solver/product/tree/combine_kernels.hpp) before their reduction
// modulo p. The exact coefficients of A' B' are sums of at most
// m = min(a, b) products of residues below p, so at most m (p - 1)^2; each product
// takes as few primes as that bound allows (CrtPrimeCount), so the lower levels of a
// tree may need fewer than its top. Their transforms are at most 2^24 points long with
// one prime and 2^23 with two to six, the least 2-adic order of kCrtPrimes' first k.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "solver/parallel/workers.hpp"
#include "solver/product/arithmetic/prime_count.hpp"
#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/crt/garner.hpp"
#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/combine.hpp"
#include "solver/product/tree/combine_kernels.hpp"

namespace solver {

// The primes of the CRT path, largest 2-adic order first.
inline constexpr std::uint32_t kCrtPrimes[] = {754974721,   // 45 * 2^24 + 1
                                               998244353,   // 119 * 2^23 + 1
                                               897581057,   // 107 * 2^23 + 1
                                               880803841,   // 105 * 2^23 + 1
                                               645922817,   // 77 * 2^23 + 1
                                               595591169};  // 71 * 2^23 + 1
static_assert(std::size(kCrtPrimes) == kMaxPrimes);

// The number of primes that the product of two nodes, the smaller of m values, takes
// modulo p: the least k <= 6 with m (p - 1)^2 < q_0 ... q_(k-1), so that every exact
// coefficient, a sum of at most m products of residues below p, is found exactly.
// 1 <= m < 2^51 (any node that memory holds), 2 <= p <= 2^63 (six primes cover every
// such pair: m (p - 1)^2 < 2^177 <= q_0 ... q_5, of 178 bits). O(1).
std::size_t CrtPrimeCount(std::uint64_t m, std::uint64_t p);

// The constants of kCrtPrimes, in their order, found at compile time. O(1).
std::span<const NttPrime> CrtPrimeConstants();

// Values v < q_0 ... q_(k-1) modulo p from their residues modulo the first k CRT primes.
class CrtReconstruction {
 public:
  // For 2 <= p <= 2^63 and any k <= max_primes, 1 <= max_primes <= 6.
  // O(max_primes^3 + max_primes^2 log q).
  CrtReconstruction(std::uint64_t p, std::size_t max_primes);

  // rows[j * c + i] = v_i mod q_j on entry for j < k, i < c, with v_i < q_0 ... q_(k-1),
  // 1 <= k <= max_primes, 1 <= c, rows.size() >= k c. Calls consume(residue) once,
  // residue(i) = v_i mod p for i < c in O(k), valid during that call only: it reads
  // the rows, which are left overwritten (with Garner's digits, or with v_i mod p in
  // the first row when p is odd and below 2^31). Handing the residues to consume
  // spares the pass and the c words that writing them out would take. Requires
  // cpu::LevelSupported(level). O(k^2 c), and consume's own cost.
  template <typename Consume>
  void Reconstruct(cpu::IsaLevel level, std::size_t k, std::span<std::uint32_t> rows, std::size_t c,
                   Consume consume) const;

  // The node's step of Combine (solver/product/tree/combine.hpp) with its product c = A' B'
  // given as residues: s and a as for Combine (n = s.size() >= 2, 1 <= a <= n - a, the
  // words below p), rows[j (n - 1) + i] = c_i mod q_j for j < k, i < n - 1, the exact
  // c_i below Q = q_0 ... q_(k-1), and below Q / 2 where 2 a (p - 1)^2 < Q (as the
  // coefficients of A' B', at most a (p - 1)^2, are), 1 <= k <= max_primes,
  // rows.size() >= k (n - 1); the rows are left overwritten. Modulo an odd p below 2^31
  // the values' residues go to CombineRow. Otherwise, with five or six primes or
  // p >= 2^50, where 2 a (p - 1)^2 < Q, the level's combine_residues (solver/product/
  // kernels.hpp: fma, avx512) takes the explicit CRT of the residues in the step's own
  // pass, with no digits made; else modulo p < 2^50 with its combine_digits (fma,
  // avx512) each word's sum of digits times weights is made in double lanes in the
  // step's own pass, four words a vector and no row of residues written; modulo p >= 2^50
  // with its combine_digit_pairs (avx2 and above) the digits are paired in vectors and each
  // word is one 128-bit sum reduced once, in the same pass; otherwise Reconstruct hands its
  // residues to Combine. Requires cpu::LevelSupported(level). O(k^2 n).
  void CombineNode(cpu::IsaLevel level, std::size_t k, std::span<std::uint32_t> rows, std::span<std::uint64_t> s,
                   std::size_t a) const;

  // CombineNode on workers' threads, the same words: each form's pass (its digits or the
  // values' residues, then the step) at ranges of positions by CombineInWaves
  // (solver/product/tree/combine.hpp), each range with the coefficients its positions
  // take (position j takes coefficient j - 1, a column of the rows of its own). Same
  // requirements. O(k^2 n / P) for P threads, and O(n / a) handoffs.
  void CombineNodeOnThreads(cpu::IsaLevel level, std::size_t k, std::span<std::uint32_t> rows,
                            std::span<std::uint64_t> s, std::size_t a, Workers& workers) const;

 private:
  // CombineNode at the positions first <= j < last, 0 <= first <= last <= n, from the
  // coefficients first - 1 <= i < last - 1 (i >= 0) of the rows alone, which it leaves
  // overwritten: the same forms, each range's choice the node's. O(k^2 (last - first)).
  void CombineRange(cpu::IsaLevel level, std::size_t k, std::span<std::uint32_t> rows, std::span<std::uint64_t> s,
                    std::size_t a, std::size_t first, std::size_t last) const;

  // Garner's constants for the first k primes, with whether Sum's total fits a word,
  // the digits' weights modulo p when p is odd and below 2^31 (ValueResidues), and the
  // explicit CRT's constants.
  struct Stage {
    MixedRadix radix;
    bool narrow_digits;
    std::optional<DigitWeights> weights;
    ExplicitCrt explicit_crt;
  };

  // Reconstruct's consume, given the residues from K rows of digits.
  template <std::size_t K, typename Consume>
  void FromDigits(const std::uint32_t* rows, std::size_t c, bool narrow, Consume& consume) const {
    if (narrow) return consume([this, rows, c](std::size_t i) { return Sum<K, true>(rows, i, c); });
    consume([this, rows, c](std::size_t i) { return Sum<K, false>(rows, i, c); });
  }

  // v mod p for the value v = d_0 + q_0 d_1 + ... of coefficient i, from its digits
  // in rows of `stride`: the sum of d_t * weight_t, in words when kNarrow (it fits);
  // else of d_t * shifted_weight_t, each term < 2^31 d and the sum of at most six
  // < 2^34 d, inside RemNormalized's range.
  template <std::size_t K, bool kNarrow>
  std::uint64_t Sum(const std::uint32_t* rows, std::size_t i, std::size_t stride) const {
    if constexpr (kNarrow) {
      std::uint64_t sum = rows[i];
      for (std::size_t t = 1; t < K; ++t) sum += std::uint64_t{rows[t * stride + i]} * weight_[t];
      return RemWord(sum, narrow_);
    } else {
      unsigned __int128 sum = 0;
      for (std::size_t t = 0; t < K; ++t)
        sum += static_cast<unsigned __int128>(rows[t * stride + i]) * shifted_weight_[t];
      return RemNormalized(sum, modulus_) >> modulus_.shift;
    }
  }

  WordModulus modulus_;
  Barrett narrow_;
  std::vector<Stage> stages_;  // stages_[k - 1] for values from k primes
  // weight_[t] = q_0 ... q_(t-1) mod p, and times 2^shift (< d, a word).
  std::vector<std::uint64_t> weight_, shifted_weight_;
};

template <typename Consume>
void CrtReconstruction::Reconstruct(cpu::IsaLevel level, std::size_t k, std::span<std::uint32_t> rows, std::size_t c,
                                    Consume consume) const {
  const Stage& stage = stages_[k - 1];
  std::uint32_t* const digits = rows.data();
  if (stage.weights) {
    ValueResidues(level, stage.radix, *stage.weights, digits, c, c);
    return consume([digits](std::size_t i) -> std::uint64_t { return digits[i]; });
  }
  MixedRadixDigits(level, stage.radix, digits, c, c);
  const bool narrow = stage.narrow_digits;
  WithPrimeCount(k, [&](auto count) { FromDigits<count()>(digits, c, narrow, consume); });
}

}  // namespace solver
