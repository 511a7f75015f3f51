#pragma once
// The rounds of ForwardTransform and InverseTransform (solver/product/transform/ntt.hpp) down the
// columns of a matrix: `rows` rows of `width` values, `stride` values apart (a stride of
// a power of two would put every row in the same cache sets), each column one transform
// of `rows` points. A butterfly of rows (lo, hi) is a loop over the width with
// one twiddle, by Shoup's product (MulShoup), in plain 32-bit arithmetic that the compiler
// vectorises. ForwardRounds and InverseRounds have internal linkage and call no
// function of external linkage: each file that includes this one compiles them for its
// own level (the portable table's in solver/product/kernels.cpp, the AVX2 one in
// column_rounds_avx2.cpp, the AVX-512 one in column_rounds_avx512.cpp), which one
// definition shared between them could not be.

#include <cstddef>
#include <cstdint>

#include "solver/product/arithmetic/arithmetic.hpp"
#include "solver/product/kernels.hpp"

#if defined(__x86_64__)
namespace solver::avx2 {

// ForwardRounds and InverseRounds compiled for AVX2: the avx2 and fma tables'
// forward_rounds and inverse_rounds.
void ForwardRoundsAvx2(std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows,
                       std::size_t width, std::size_t stride, std::size_t filled);
void InverseRoundsAvx2(std::uint32_t q, const ColumnTwiddle* inverse_twiddles, std::uint32_t* x, std::size_t rows,
                       std::size_t width, std::size_t stride, std::size_t needed);

}  // namespace solver::avx2

namespace solver::avx512 {

// The same compiled for AVX-512 (sixteen lanes a loop step): the avx512 table's.
void ForwardRoundsAvx512(std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows,
                         std::size_t width, std::size_t stride, std::size_t filled);
void InverseRoundsAvx512(std::uint32_t q, const ColumnTwiddle* inverse_twiddles, std::uint32_t* x, std::size_t rows,
                         std::size_t width, std::size_t stride, std::size_t needed);

}  // namespace solver::avx512
#endif

namespace solver::column_rounds {
namespace {

// In place, for a prime q < 2^31 and rows = M a power of two: each of the `width`
// columns of x (row r at x + r stride, stride >= width) is transformed as
// ForwardTransform transforms M points, outputs in its order, with twiddles[j] the
// residue of NttRoots::roots[j] for j < M / 2. On entry the columns hold `filled`
// values (1 <= filled <= M) followed by zeros, which are not stored: rows [0, filled)
// of each block of bit_ceil(filled) rows hold the first `filled` values, the same in
// every block, and the other rows are anything (each round with h >= filled would copy
// the block's upper half from its lower, (lo + r 0, lo - r 0)). Entries in [0, q),
// results in [0, q). O(M width log M).
inline void ForwardRounds(std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows,
                          std::size_t width, std::size_t stride, std::size_t filled) {
  std::size_t first_block = 1;  // bit_ceil(filled)
  while (first_block < filled) first_block *= 2;
  for (std::size_t h = first_block / 2; h >= 1; h /= 2) {
    for (std::size_t j = 0; j < rows / (2 * h); ++j) {
      const std::uint32_t w = twiddles[j].w, w_shoup = twiddles[j].w_shoup;
      for (std::size_t k = 0; k < h; ++k) {
        std::uint32_t* lo = x + (2 * h * j + k) * stride;
        std::uint32_t* hi = lo + h * stride;
        if (h == first_block / 2 && k + h >= filled) {
          for (std::size_t i = 0; i < width; ++i) hi[i] = lo[i];  // the upper row is zero: (lo, lo)
          continue;
        }
        for (std::size_t i = 0; i < width; ++i) {
          const std::uint32_t a = lo[i], b = MulShoup(hi[i], w, w_shoup, q);
          lo[i] = AddMod(a, b, q);
          hi[i] = SubMod(a, b, q);
        }
      }
    }
  }
}

// In place, the rounds of InverseTransform down each column as ForwardRounds, with
// inverse_twiddles[j] the residue of NttRoots::inverse_roots[j]: M times the column's
// values from its transform, in rows [0, needed) (1 <= needed <= M; the rows past it
// are left anything). O(M width log M).
inline void InverseRounds(std::uint32_t q, const ColumnTwiddle* inverse_twiddles, std::uint32_t* x, std::size_t rows,
                          std::size_t width, std::size_t stride, std::size_t needed) {
  for (std::size_t h = 1; h < rows; h *= 2) {
    for (std::size_t j = 0; j < rows / (2 * h); ++j) {
      const std::uint32_t w = inverse_twiddles[j].w, w_shoup = inverse_twiddles[j].w_shoup;
      for (std::size_t k = 0; k < h; ++k) {
        std::uint32_t* lo = x + (2 * h * j + k) * stride;
        std::uint32_t* hi = lo + h * stride;
        if (2 * h == rows && k + h >= needed) {  // the last round: a row not asked for
          for (std::size_t i = 0; i < width; ++i) lo[i] = AddMod(lo[i], hi[i], q);
          continue;
        }
        for (std::size_t i = 0; i < width; ++i) {
          const std::uint32_t a = lo[i], b = hi[i];
          lo[i] = AddMod(a, b, q);
          hi[i] = MulShoup(SubMod(a, b, q), w, w_shoup, q);
        }
      }
    }
  }
}

}  // namespace
}  // namespace solver::column_rounds
