#pragma once
// The products of the tree's nodes (solver/product/tree/tree.hpp) modulo p itself, when p is
// a transform prime, with the transforms of a node's coefficients reused by its parent.
//
// Modulo p a node's coefficients are residues modulo the transforms' prime, so the
// transform of the node's A' + B' + t A' B' at its product's length L, when the node's
// n words fit in it, is the lower half of the node's transform at its parent's length
// 2L (ForwardTransformUpperHalf, solver/product/transform/ntt.hpp): it is summed beside the
// pointwise product (PointwiseProductAndSum), kept in the scale the parent loads that
// operand with, and the parent transforms only the upper half of that operand. Each
// place (depth, side) keeps its transform in a buffer of twice its length, so that
// the parent's operand is that buffer, the upper half transformed beside the lower:
// the lower half is not copied, and the parent's product stays in its left child's
// buffer. (The children of a product of the longest length copy their halves into
// the shared scratch instead when longer products run through all of it anyway.)
// Products in pieces or blocks (solver/product/transform/convolution.hpp) neither keep nor take
// such transforms.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "solver/memory/large_allocator.hpp"
#include "solver/product/transform/convolution.hpp"
#include "solver/product/transform/ntt.hpp"

namespace solver {

// The product of each node's children modulo p, nodes named by their depth below the
// root and their side (0 left, 1 right) under their parent.
class DirectProducts {
 public:
  // For prime = p's tables for transforms of up to 2^log_max points
  // (MakeConvolutionPrime(p's constants, log_max), 1 <= log_max <= the prime's order;
  // shared, so that a run of cases modulo p makes them once), in a tree whose longest
  // product has `longest` coefficients (any, the ones past 2^log_max taken otherwise).
  // O(log_max).
  DirectProducts(std::shared_ptr<const ConvolutionPrime> prime, int log_max, std::size_t longest);

  // The longest transform, 2^log_max points. O(1).
  std::size_t MaxLength() const { return max_length_; }

  // A' B' mod p, the c = n - 1 coefficients of the exact product of the children
  // s[0, a) and s[a, n) of the node s of n values at (depth, side), residues below p
  // with 1 <= a <= n - a: the first c entries of the span returned, which is out or the
  // buffer of the left child's transform, valid until the next Multiply or Forget at
  // (depth + 1, 0). By Convolve with transforms of at most MaxLength() points, out and
  // scratch as Convolve needs them at that length. The transforms its
  // children kept stand in for half of its operands', so each child, at (depth + 1, 0)
  // and (depth + 1, 1), was the last node at its place given to Multiply or Forget, and
  // its words in s are the coefficients that its product gave, A' + B' + t A' B' mod p
  // of its own children, as the tree writes them. The node keeps its own transform for
  // its parent when its product is taken whole and the saving pays. Requires
  // cpu::LevelSupported(level). O(c log c), as Convolve.
  std::span<const std::uint32_t> Multiply(cpu::IsaLevel level, std::span<const std::uint64_t> s, std::size_t a,
                                          std::size_t depth, std::size_t side, std::span<std::uint32_t> out,
                                          std::span<std::uint32_t> scratch);

  // The node at (depth, side) keeps no transform for its parent: a leaf, or a node
  // multiplied otherwise. O(1) but for the first node at a depth.
  void Forget(std::size_t depth, std::size_t side) {
    if (saved_.size() <= depth) saved_.resize(depth + 1);
    saved_[depth][side].length = 0;
  }

 private:
  // A node's transform kept for its parent: `length` points, 0 when there is none, at
  // the start of `points`, which has room for `capacity` >= 2 length (left
  // uninitialised when allocated: every point is written before it is read).
  struct SavedTransform {
    LargeBuffer<std::uint32_t> points;
    std::size_t capacity = 0;
    std::size_t length = 0;
  };

  // The transform of the words at length L = fallback.size(), loaded with scale: in
  // saved's buffer, its upper half beside the lower half kept there, when saved has
  // the L / 2 points of that half; else in fallback. Returns the L points.
  std::span<std::uint32_t> TransformOperand(cpu::IsaLevel level, std::span<const std::uint64_t> words,
                                            std::span<std::uint32_t> fallback, const LoadScale& scale,
                                            SavedTransform& saved) const;

  std::shared_ptr<const ConvolutionPrime> prime_;
  std::size_t max_length_;
  // A product longer than max_length_ (in blocks, or with the CRT primes) runs through
  // the whole of the shared scratch, out and scratch, so the products of max_length_
  // points may run there too, for no fresh pages, at one copy of each kept half.
  bool scratch_used_whole_;
  // PointwiseProductAndSum's (k_a, k_b) at L = 2^l for a node's transform in its
  // parent's scale: (2^32, 2^l 2^64) for the parent's left operand (2^32 times the
  // transform), (2^-(l+1), 2^32 / 2) for its right (2^-(l+1) times it, L' = 2^(l+1)).
  std::vector<LoadScale> node_left_, node_right_;
  std::vector<std::array<SavedTransform, 2>> saved_;  // by depth and side
};

}  // namespace solver
