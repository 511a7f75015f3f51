#pragma once
// The answer to one case: the largest entry of its folded table.

#include <cstdint>
#include <span>

namespace solver {

// values.size() >= 1, and m != 0 when values.size() >= 2. A single value is the
// answer as read (no fold happens, so it is never reduced).
std::int64_t CaseAnswer(std::span<const std::int64_t> values, std::int64_t m);

}  // namespace solver
