// The rounds down the columns (solver/product/column_rounds.hpp) compiled for AVX2, where
// the loops over a row take eight lanes at a time; entered only when
// KernelSupported(NttKernel::kAvx2).
#include "solver/product/column_rounds.hpp"

namespace solver::column_rounds {

void ForwardRoundsAvx2(std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows,
                       std::size_t width, std::size_t stride, std::size_t filled) {
  ForwardRounds(q, twiddles, x, rows, width, stride, filled);
}

void InverseRoundsAvx2(std::uint32_t q, const ColumnTwiddle* inverse_twiddles, std::uint32_t* x, std::size_t rows,
                       std::size_t width, std::size_t stride, std::size_t needed) {
  InverseRounds(q, inverse_twiddles, x, rows, width, stride, needed);
}

}  // namespace solver::column_rounds
