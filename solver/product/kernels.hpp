#pragma once
// The product engine's kernels, one table per instruction-set level (solver/cpu/
// features.hpp's IsaLevel): every function and threshold whose choice depends on the
// CPU, so that the choice is made once, by the level, and nowhere else. The tree, the
// convolutions, the CRT and the leaves take a level and call its table's entries; a
// nullptr entry is a form the level lacks, and the caller takes the portable one.
//
//   portable  plain C++: the portable transforms, node steps, leaves and rounds.
//   avx2      AVX2's transforms (eight 32-bit lanes), node step, 32-bit-lane leaves and
//             column rounds; the portable forms where only FMA code exists (the double
//             lanes' leaves and node step from Garner's digits).
//   fma       avx2's, with the double lanes' leaves and node steps, from Garner's digits
//             and by the explicit CRT (AVX2 and FMA).
//   avx512    AVX-512's transforms, Garner's digits, the values' residues, the
//             columns' rounds and the 32-bit-lane leaves (sixteen lanes), the node's
//             step by the explicit CRT and the double lanes' leaves (eight), the rest
//             as fma.
//
// The vector entries are compiled for their level in files named for it
// (cmake/isa.cmake) and entered only through a table whose level the CPU supports
// (cpu::LevelSupported); off x86-64 every table holds the portable forms.

#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/cpu/features.hpp"
#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/crt/garner.hpp"
#include "solver/product/modulus_class.hpp"
#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/leaves.hpp"

namespace solver {

struct ExplicitCrt;  // solver/product/tree/combine_kernels.hpp

// A twiddle w < q of the columns' rounds (solver/product/transform/column_rounds.hpp), a residue
// (not in Montgomery form), with floor(w 2^32 / q) for Shoup's product (MulShoup).
struct ColumnTwiddle {
  std::uint32_t w, w_shoup;
};

// Every kernel and threshold of one level.
struct ProductKernels {
  cpu::IsaLevel level;

  // The transforms (solver/product/transform/ntt.hpp). vector_length is the least length the
  // level transforms with vectors (1: portable). forward transforms block first_block
  // of its round (0 for a whole transform); forward_times multiplies the result by
  // times (times.size() = x.size()) as PointwiseProduct does; inverse_of_product_and_sum
  // is pointwise_and_sum, then inverse of a.
  std::size_t vector_length;
  void (*forward)(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block);
  void (*forward_times)(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block,
                        std::span<const std::uint32_t> times);
  void (*inverse)(const NttRoots& t, std::span<std::uint32_t> x);
  void (*inverse_of_product_and_sum)(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                                     std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b);
  void (*pointwise)(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b);
  void (*pointwise_and_sum)(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                            std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b);
  void (*load)(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
               std::span<std::uint32_t> out);
  // Garner's digits, and the values' residues modulo an odd m < 2^31 from theirs modulo
  // the primes (MixedRadixDigits, ValueResidues).
  void (*digits)(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count);
  void (*value_residues)(const MixedRadix& radix, const DigitWeights& weights, std::uint32_t* rows, std::size_t stride,
                         std::size_t count);

  // The columns' rounds of the bivariate convolution (solver/product/transform/column_rounds.hpp).
  void (*forward_rounds)(std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows,
                         std::size_t width, std::size_t stride, std::size_t filled);
  void (*inverse_rounds)(std::uint32_t q, const ColumnTwiddle* inverse_twiddles, std::uint32_t* x, std::size_t rows,
                         std::size_t width, std::size_t stride, std::size_t needed);

  // The node's step (solver/product/tree/combine.hpp) over the n words at s, children of a
  // and n - a words: combine_row with a row of residues below p < 2^31 (CombineRow);
  // combine_digits from k rows of Garner's digits in double lanes, p < 2^50, and
  // combine_digit_pairs from their pairs in 128-bit sums, any p (CrtReconstruction::
  // CombineNode; solver/product/tree/combine_kernels.hpp states them), and
  // combine_residues from the k rows of residues themselves by the explicit CRT, any p,
  // for values below half the primes' product. Each writes the step's positions
  // first <= j < last only, 0 <= first <= last <= n. nullptr: none.
  void (*combine_row)(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                      const std::uint32_t* product, std::uint32_t p);
  void (*combine_digits)(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                         const std::uint32_t* rows, std::size_t stride, const std::uint64_t* weights, std::size_t k,
                         std::uint64_t p);
  void (*combine_digit_pairs)(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                              const std::uint32_t* rows, std::size_t stride, const std::uint32_t* primes,
                              const std::uint64_t* weights, std::size_t k, const WordModulus& modulus);
  void (*combine_residues)(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                           const std::uint32_t* rows, std::size_t stride, const ExplicitCrt& crt);

  // The leaves (solver/product/tree/leaves.hpp), count values at a time in groups of full
  // leaves of kVectorLeafSize: eight (sixteen at avx512) in 32-bit lanes for odd
  // p < 2^31 (narrow_leaves, count a multiple of eight leaves' values),
  // four (eight at avx512) in double lanes for p < 2^50 (double_lane_leaves, count a
  // multiple of four leaves' values). nullptr: none.
  void (*narrow_leaves)(std::uint64_t* values, std::size_t count, const LeafModulus& m);
  void (*double_lane_leaves)(std::uint64_t* values, std::size_t count, std::uint64_t p);

  // Where the product tree starts to beat the fold with this level's kernels.
  ProductMinSizes min_sizes;
};

// The table of level, whose entries may run only where cpu::LevelSupported(level). O(1).
const ProductKernels& ProductKernelsOf(cpu::IsaLevel level);

}  // namespace solver
