#pragma once
// The product of two polynomials modulo a transform prime q when it is longer than the
// longest transform L = max_length: a bivariate convolution, with transforms of L points
// and of M points only (never L M).
//
// With h = L / 2 and y = x^h, an operand of a coefficients is A = sum_u A_u(x) y^u, its
// nA = ceil(a / h) blocks A_u of h coefficients, so that A B = sum_s C_s(x) y^s with
// C_s the sum over u + v = s of A_u B_v, of degree below L = 2h: a cyclic convolution
// of L points holds each C_s. Every block is transformed in x at L points; at each
// point x_i the rows' values (A_u(x_i))_u and (B_v(x_i))_v have the linear convolution
// (C_s(x_i))_s of nA + nB - 1 terms, which a cyclic convolution in y of
// M = bit_ceil(nA + nB - 1) points holds without wrapping: transforms of M points down
// the columns (roots of order M of the same prime), the pointwise products, the inverse.
// The inverse transforms in x of the nA + nB - 1 rows C_s, added where they overlap
// (row s at coefficient s h), give the product. The columns are taken a chunk at a time,
// both operands' M rows of a chunk small enough to stay in cache, and the chunk's
// result rows are written back over the rows it was read from, so that the transforms
// take no memory beyond the blocks'.
//
// Against the products of all pairs of blocks summed per result block, nA nB pointwise
// products of L points, this takes O(M log M) operations per column: the pairs' quadratic
// term is gone, and the columns are read from memory once rather than once per pair. It
// is about as fast at the fewest blocks, so it takes every product in blocks: at two
// blocks each, 463 against 639 ms at L = 2^23 and 1.68 against 1.63 ms at L = 2^16
// (within the noise); at 64 each, 6.3 against 14.1 ms at L = 2^12 (AVX2, Zen 3).

#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/product/transform/ntt.hpp"

namespace solver {

// out[k] = the coefficient k of A B mod q = t.prime.q, k < c = a + b - 1, for A and B
// of the coefficients left[0, a) and right[0, b), each word taken mod q (any word
// < 2^64); results in [0, q). Exact: no coefficient wraps, whatever a and b.
// Requires a, b >= 1; out.size() = c; max_length = L a power of two,
// 2 <= L <= 2 t.roots.size(); M = bit_ceil(nA + nB - 1) <= 2^t.prime.order, where
// nA = ceil(2a / L) and nB = ceil(2b / L) (M <= 2 (nA + nB): with the CRT primes'
// 2^23, a bound on the blocks' count that no memory reaches); cpu::LevelSupported(level).
// Time O((nA + nB) L (log L + log M)); memory 4 (nA + nB) (L + 16) bytes of
// transforms, and 8 M (W + 16) bytes for a chunk of W columns, about 256 KiB: in
// scratch when it holds them (BivariateScratchSize), whatever it held (apart from out),
// else in a block of its own. Allocation failure throws std::bad_alloc.
void BivariateConvolution(cpu::IsaLevel level, const NttRoots& t, std::span<const std::uint64_t> left,
                          std::span<const std::uint64_t> right, std::size_t max_length, std::span<std::uint32_t> out,
                          std::span<std::uint32_t> scratch);

// The most words of scratch BivariateConvolution takes at max_length for operands of
// a + b <= words words (any split), max_length as there, words >= 2. O(1).
std::size_t BivariateScratchSize(std::size_t words, std::size_t max_length);

}  // namespace solver
