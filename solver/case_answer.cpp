#include "solver/case_answer.hpp"

#include "solver/fold.hpp"

namespace solver {

std::int64_t CaseAnswer(std::span<const std::int64_t> values, std::int64_t m) {
  if (values.size() == 1) return values[0];
  return MaxEntry(FoldTableReference(values, m));
}

}  // namespace solver
