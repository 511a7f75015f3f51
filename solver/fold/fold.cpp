#include "solver/fold/fold.hpp"

#include <algorithm>

namespace solver {

std::vector<std::int64_t> FoldTableReference(std::span<const std::int64_t> values, std::int64_t m) {
  std::vector<std::int64_t> a(values.size());
  a[0] = values[0];
  for (std::size_t i = 1; i < values.size(); ++i) {
    const std::int64_t x = values[i];
    a[i] = TruncRem(WrapMul(a[i - 1], x), m);
    // Runs downwards so that a[j - 1] still holds the previous round's entry.
    for (std::size_t j = i - 1; j >= 1; --j) a[j] = TruncRem(WrapAdd(WrapMul(a[j - 1], x), a[j]), m);
    a[0] = TruncRem(WrapAdd(a[0], x), m);
  }
  return a;
}

std::int64_t MaxEntry(std::span<const std::int64_t> table) {
  // A conditional move per entry: no branch to mispredict on a short table.
  std::int64_t best = table[0];
  for (const std::int64_t x : table) best = std::max(best, x);
  return best;
}

}  // namespace solver
