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
#include <span>

#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/transform/ntt.hpp"

namespace solver {

// The step above, scalar, with c_i = product(i) < p for i < n - 1, and s's words below
// p; the reference of CombineRow, and the form for products held otherwise. n >= 2.
// O(n).
template <typename Product>
void Combine(std::span<std::uint64_t> s, std::size_t a, Product product, const WordModulus& modulus) {
  const std::size_t n = s.size(), b = n - a;
  s[0] = AddMod(s[0], s[a], modulus.p);
  for (std::size_t k = 2; k <= a; ++k)
    s[k - 1] = AddMod(AddMod(s[k - 1], s[a + k - 1], modulus.p), product(k - 2), modulus.p);
  for (std::size_t k = std::max<std::size_t>(a + 1, 2); k <= b; ++k)
    s[k - 1] = AddMod(s[a + k - 1], product(k - 2), modulus.p);
  for (std::size_t k = b + 1; k <= n; ++k) s[k - 1] = product(k - 2);
}

// Combine with c_i = product[i], product.size() >= n - 1, for 2 <= p < 2^31 (so that
// the sum of two residues fits 32 bits) and s's words and product's entries below p:
// the level's combine_row (solver/product/kernels.hpp; four words a vector with AVX2,
// Combine itself in the portable table). Requires cpu::LevelSupported(level). O(n).
void CombineRow(cpu::IsaLevel level, std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                std::uint32_t p);

}  // namespace solver
