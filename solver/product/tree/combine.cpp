#include "solver/product/tree/combine.hpp"

#include "solver/product/kernels.hpp"

namespace solver {

void CombineRow(cpu::IsaLevel level, std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                std::uint32_t p) {
  ProductKernelsOf(level).combine_row(s.data(), s.size(), a, product.data(), p);
}

}  // namespace solver
