/*
 * Picks the AVX2 row kernel or the scalar template at run time; the scalar path reads each
 * coefficient through a lambda that widens it to 64 bits.
 */
#include "solver/product/combine.hpp"

#include "solver/product/combine_kernels.hpp"

namespace solver {

void CombineRow(NttKernel kernel, std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                std::uint32_t p) {
#if defined(__x86_64__)
  // Both vector kernels need AVX2 (KernelNeeds).
  if (kernel != NttKernel::kPortable) return combine_kernels::CombineRowAvx2(s, a, product, p);
#else
  static_cast<void>(kernel);
#endif
  Combine(s, a, [product](std::size_t i) -> std::uint64_t { return product[i]; }, MakeWordModulus(p));
}

}  // namespace solver
