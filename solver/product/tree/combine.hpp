#pragma once
// The step of the product tree (solver/product/tree/tree.hpp) that makes a node from its
// children and their product: with the node's n words s holding the children
// A = s[0, a) and B = s[a, n), 1 <= a <= n - a, and c = A' B' of n - 1 coefficients,
// the node (1 + A)(1 + B) - 1 = A + B + t^2 A' B' is written over s in place,
//   s[k - 1] = a_k + b_k + c_(k-2) mod p, k = 1 ... n,
// with a_k = 0 above a, b_k = 0 above b = n - a and c_(-1) = 0. Written in ascending
// k, position k - 1 is read (as a_k) and written in the same step and b_k, at
// a + k - 1 > k - 1, before any step writes it: every read is of a word not yet
// written, so a pass in chunks that reads a chunk's words before writing them is the
// same (the vector form).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "solver/parallel/workers.hpp"
#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/transform/ntt.hpp"

namespace solver {

// The step above, scalar, at the positions first <= j < last only (k = j + 1), 0 <= first
// <= last <= n, with c_i = product(i) < p for the i < n - 1 those take, and s's words
// below p; the reference of CombineRow, and the form for products held otherwise.
// n >= 2. O(last - first).
template <typename Product>
void Combine(std::span<std::uint64_t> s, std::size_t a, Product product, const WordModulus& modulus, std::size_t first,
             std::size_t last) {
  const std::size_t n = s.size(), b = n - a;
  if (first == 0 && last > 0) s[0] = AddMod(s[0], s[a], modulus.p);
  for (std::size_t k = std::max<std::size_t>(first + 1, 2); k <= std::min(a, last); ++k)
    s[k - 1] = AddMod(AddMod(s[k - 1], s[a + k - 1], modulus.p), product(k - 2), modulus.p);
  for (std::size_t k = std::max<std::size_t>({a + 1, 2, first + 1}); k <= std::min(b, last); ++k)
    s[k - 1] = AddMod(s[a + k - 1], product(k - 2), modulus.p);
  for (std::size_t k = std::max(b, first) + 1; k <= last; ++k) s[k - 1] = product(k - 2);
}

// The whole step: Combine at every position. O(n).
template <typename Product>
void Combine(std::span<std::uint64_t> s, std::size_t a, Product product, const WordModulus& modulus) {
  Combine(s, a, product, modulus, 0, s.size());
}

// Combine at the positions first <= j < last, 0 <= first <= last <= n, with c_i =
// product[i], product.size() >= n - 1, for 2 <= p < 2^31 (so that the sum of two
// residues fits 32 bits) and s's words and product's entries below p: the level's
// combine_row (solver/product/kernels.hpp; four words a vector with AVX2, Combine itself
// in the portable table). Requires cpu::LevelSupported(level). O(last - first).
void CombineRow(cpu::IsaLevel level, std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                std::uint32_t p, std::size_t first, std::size_t last);

// CombineRow at every position. O(n).
void CombineRow(cpu::IsaLevel level, std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                std::uint32_t p);

// The fewest positions of a wave (CombineInWaves) that a thread takes: below them a
// thread's share takes about as long as its handoff.
inline constexpr std::size_t kLeastCombineShare = std::size_t{1} << 13;

// Runs step(first, last) over the positions 0 <= j < n of a node's step with children of
// a and n - a words, 1 <= a <= n - a, on up to workers.Count() threads, for a step that
// at its positions j writes word j and reads words j and j + a (as above): the words are
// those of step(0, n). In waves of the a positions a w <= j < a (w + 1), one
// workers.Run each, a wave cut into a range a thread of at least kLeastCombineShare
// positions; step(0, n) on the calling thread where a is below two such ranges. Why the
// waves give step(0, n)'s words: a wave's positions write only their own words, each
// after its own reads (the order above); the word j + a a position reads is in a later
// wave (or past n), not yet written; and no position of a later wave reads an earlier
// wave's word (j' >= a w reads j' and j' + a). O(n / a) handoffs and step's own cost.
void CombineInWaves(std::size_t n, std::size_t a, Workers& workers,
                    const std::function<void(std::size_t, std::size_t)>& step);

// CombineRow at every position, by CombineInWaves on workers' threads. O(n / P) for
// P threads, and O(n / a) handoffs.
void CombineRowOnThreads(cpu::IsaLevel level, std::span<std::uint64_t> s, std::size_t a,
                         std::span<const std::uint32_t> product, std::uint32_t p, Workers& workers);

}  // namespace solver
