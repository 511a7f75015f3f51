#pragma once
// The exact product of two operands of a <= b words modulo one transform prime q, its
// a + b - 1 coefficients, by cyclic convolutions over the transforms of
// solver/product/transform/ntt.hpp: for the product tree (solver/product/tree/tree.hpp), modulo p
// itself when it is such a prime (solver/product/tree/direct_products.hpp) and modulo each
// CRT prime (solver/product/crt/crt.hpp).
//
// A word x is loaded (LoadWords) as x * 2^32 for the left operand of a product and as
// x * 2^-l for the right: PointwiseProduct divides their product by 2^32 and the
// inverse transform multiplies by L = 2^l, so it gives the convolution itself.
//
// Whole, in pieces or in blocks. The product takes one transform of bit_ceil(a + b - 1)
// points when that is at most the longest allowed. A much shorter operand (a << b)
// cuts the longer one into pieces of P words, so that each piece times the shorter
// takes a transform of L = P + a - 1 points, and adds the pieces' products where they
// overlap, when that is cheaper than one transform of a + b - 1 points or more
// (PieceLength). A product longer than the longest transform takes pieces when its
// shorter operand has at most half that length, and is split into blocks of half that
// length otherwise, multiplied as a bivariate convolution
// (solver/product/transform/bivariate_convolution.hpp): one transform per block, short transforms
// across the blocks at each point, one inverse per block of the result, O(k log k)
// operations per point for k blocks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "solver/parallel/workers.hpp"
#include "solver/product/transform/ntt.hpp"

namespace solver {

// LoadWords' constants (high, low) for the halves of a word.
struct LoadScale {
  std::uint32_t high, low;
};

// A transform prime with the constants its products load their operands with.
struct ConvolutionPrime {
  NttRoots roots;
  // (2^96, 2^64) mod q for the left operand, right[l] = (2^64 2^-l, 2^32 2^-l) mod q
  // for the right at L = 2^l.
  LoadScale left;
  std::vector<LoadScale> right;
};

// The roots and scales of prime for transforms of up to 2^log_max points,
// 1 <= log_max <= prime.order. O(2^log_max).
ConvolutionPrime MakeConvolutionPrime(const NttPrime& prime, int log_max);

// Transform's first step: the words loaded with scale into x, zeros after them up to
// x's end, or up to its middle when they fit in its lower half (returned true: the
// transform of a lower half follows). O(x.size()).
inline bool LoadPadded(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> words,
                       std::span<std::uint32_t> x, const LoadScale& scale) {
  LoadWords(level, prime.roots.prime, words, scale.high, scale.low, x.first(words.size()));
  const bool lower_half = x.size() >= 2 && words.size() <= x.size() / 2;
  std::fill(x.begin() + static_cast<std::ptrdiff_t>(words.size()),
            lower_half ? x.begin() + static_cast<std::ptrdiff_t>(x.size() / 2) : x.end(), 0);
  return lower_half;
}

// x = the forward transform of the words (any words, reduced on loading) loaded with
// scale, zero-padded: x.size() = L a power of two up to prime's longest, words.size() <= L.
// Requires cpu::LevelSupported(level). O(L log L). Inline: products take two each, and
// most products are short.
inline void Transform(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> words,
                      std::span<std::uint32_t> x, const LoadScale& scale) {
  if (LoadPadded(level, prime, words, x, scale)) {
    ForwardTransformOfLowerHalf(level, prime.roots, x);
  } else {
    ForwardTransform(level, prime.roots, x);
  }
}

// Transform, then x times other pointwise (PointwiseProduct) in its last pass
// (ForwardTransformTimes): other.size() = x.size(), entries in [0, q), apart from x.
// Same requirements and cost as Transform.
inline void TransformTimes(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> words,
                           std::span<std::uint32_t> x, const LoadScale& scale, std::span<const std::uint32_t> other) {
  if (LoadPadded(level, prime, words, x, scale)) {
    ForwardTransformOfLowerHalfTimes(level, prime.roots, x, other);
  } else {
    ForwardTransformTimes(level, prime.roots, x, other);
  }
}

// The length L of the pieces for the product of a <= b words, each transform at most
// max_length points, or 0 for one product of bit_ceil(a + b - 1) points (or blocks,
// when that exceeds max_length). Cutting the longer operand into pieces of
// P = L - a + 1 words takes one transform of the shorter and a forward and an inverse
// per piece, 1 + 2 ceil(b / P) transforms of L, against three of bit_ceil(a + b - 1);
// the cost of a transform of 2^l points is taken as 2^l l. Pieces are taken with
// 2a <= L, so that P > L / 2: when L = max_length, at most 2 b / max_length + 1 of them.
// 1 <= a <= b, max_length a power of two. O(log max_length).
std::size_t PieceLength(std::size_t a, std::size_t b, std::size_t max_length);

// out[0, c) = left * right mod q, the c = a + b - 1 coefficients of the exact product
// of a = left.size() <= b = right.size() words (1 <= a; any words, reduced on loading),
// by transforms of at most max_length points, a power of two with 2 <= max_length <=
// prime's longest: whole, in pieces (PieceLength) or in blocks. out.size() >= c, and
// >= bit_ceil(c) when the product is taken whole (c <= max_length and no pieces), as
// its transform runs on past c. scratch.size() >= max_length; pieces of L points keep
// both their transforms there when it holds 2L words, else take L more; blocks take
// their transforms and chunks there when it holds BivariateScratchSize(a + b,
// max_length) words, else about 8 (a + b) bytes more (BivariateConvolution).
// Requires cpu::LevelSupported(level). O(c log c) whole; in pieces, 1 + 2 ceil(b / P)
// transforms of L points; in blocks of h = max_length / 2, about 2 (a + b) / h
// transforms of max_length points and O(log((a + b) / h)) operations per point between
// them.
void Convolve(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> left,
              std::span<const std::uint64_t> right, std::span<std::uint32_t> out, std::size_t max_length,
              std::span<std::uint32_t> scratch);

// One product for ConvolveWholeOnThreads: its prime, the out and scratch of Convolve.
struct WholeProduct {
  const ConvolutionPrime* prime;
  std::span<std::uint32_t> out, scratch;
};

// Convolve's product taken whole modulo each prime of products at once, c = a + b - 1
// coefficients with 4 <= L = bit_ceil(c) <= every prime's longest, on up to
// workers.Count() threads: the same coefficients in each out[0, c); out.size() >= L
// and scratch.size() >= L as for Convolve, apart from one another. Each transform of
// L points is cut after its first round into its halves of N = L / 2, the product
// modulo x^N - 1 and modulo x^N + 1 (the blocks 0 and 1 of the round below the top, as
// ForwardTransformUpperHalf), so that the four halves' transforms of every product
// run at once, then their two inverses; the loads, the first round, the pointwise
// products and the last step by ranges. Requires cpu::LevelSupported(level).
// O(k c log c) work for k products, about a sixth of each product's on a thread.
void ConvolveWholeOnThreads(cpu::IsaLevel level, std::span<const WholeProduct> products,
                            std::span<const std::uint64_t> left, std::span<const std::uint64_t> right,
                            Workers& workers);

// Convolve on up to workers.Count() threads, the same coefficients, same requirements
// and cost in all: whole, ConvolveWholeOnThreads; in pieces (PieceLength), the shorter
// operand's transform once, then a piece a thread at once, each into scratch of its
// thread's (its L points; the calling thread's in scratch when it holds 2L besides the
// shorter one's), the pieces added into out the even ones first, then the odd ones
// (pieces two apart do not overlap: P > L / 2 >= a); in blocks, Convolve itself.
void ConvolveOnThreads(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> left,
                       std::span<const std::uint64_t> right, std::span<std::uint32_t> out, std::size_t max_length,
                       std::span<std::uint32_t> scratch, Workers& workers);

}  // namespace solver
