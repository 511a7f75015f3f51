// The rounds down the columns (solver/product/transform/column_rounds.hpp) compiled for
// AVX-512, where the loops over a row take sixteen lanes at a time: the avx512 table's
// forward_rounds and inverse_rounds.
#include "solver/product/transform/column_rounds.hpp"

namespace solver::avx512 {

void ForwardRoundsAvx512(std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows,
                         std::size_t width, std::size_t stride, std::size_t filled) {
  column_rounds::ForwardRounds(q, twiddles, x, rows, width, stride, filled);
}

void InverseRoundsAvx512(std::uint32_t q, const ColumnTwiddle* inverse_twiddles, std::uint32_t* x, std::size_t rows,
                         std::size_t width, std::size_t stride, std::size_t needed) {
  column_rounds::InverseRounds(q, inverse_twiddles, x, rows, width, stride, needed);
}

}  // namespace solver::avx512
