/*
 * Writes a tree node's words over its children's, on one thread or several. CombineRow passes a
 * range of positions to the level's kernel, and CombineRowOnThreads gives CombineRow to
 * CombineInWaves as the step. Each wave's Run must finish before the next begins, since later
 * waves overwrite words this one reads.
 */
#include "solver/product/tree/combine.hpp"

#include <algorithm>

#include "solver/product/kernels.hpp"

namespace solver {

void CombineRow(cpu::IsaLevel level, std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                std::uint32_t p, std::size_t first, std::size_t last) {
  ProductKernelsOf(level).combine_row(s.data(), s.size(), a, first, last, product.data(), p);
}

void CombineRow(cpu::IsaLevel level, std::span<std::uint64_t> s, std::size_t a, std::span<const std::uint32_t> product,
                std::uint32_t p) {
  CombineRow(level, s, a, product, p, 0, s.size());
}

void CombineInWaves(std::size_t n, std::size_t a, Workers& workers,
                    const std::function<void(std::size_t, std::size_t)>& step) {
  // With a = 20000 the division gives 2, so two threads run even if more workers exist; a = 16383
  // gives 1 and stays on the caller.
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(workers.Count(), a / kLeastCombineShare));
  if (threads < 2) return step(0, n);
  for (std::size_t start = 0; start < n; start += a) {
    // The last wave may be shorter: n = 50000, a = 20000 gives 20000, 20000, 10000.
    const std::size_t wave = std::min(a, n - start);
    workers.Run(threads, [&](unsigned t) {
      const ItemRange share = ShareOf(wave, threads, t);
      step(start + share.start, start + share.end);
    });
  }
}

void CombineRowOnThreads(cpu::IsaLevel level, std::span<std::uint64_t> s, std::size_t a,
                         std::span<const std::uint32_t> product, std::uint32_t p, Workers& workers) {
  CombineInWaves(s.size(), a, workers,
                 [&](std::size_t first, std::size_t last) { CombineRow(level, s, a, product, p, first, last); });
}

}  // namespace solver
