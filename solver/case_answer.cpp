#include "solver/case_answer.hpp"

#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/product_path.hpp"

namespace solver {

std::int64_t CaseAnswer(std::span<const std::int64_t> values, std::int64_t m) {
  if (values.size() == 1) return values[0];
  if (values.size() >= ProductMinSize(m) && ProductApplies(values, m))
    return ProductAnswer(values, m);
  return MaxEntry(FoldTable(values, m));
}

}  // namespace solver
