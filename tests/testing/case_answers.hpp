#pragma once
// A case's answer for tests that keep their values: CaseAnswer may overwrite the values
// it is given, so it takes a copy.

#include <cstdint>
#include <vector>

#include "solver/case_answer.hpp"

namespace test_answers {

// CaseAnswer(values, m) along PlanCase's path, on a copy. Same requirements.
inline std::int64_t AnswerOf(std::vector<std::int64_t> values, std::int64_t m) {
  return solver::CaseAnswer(values, m, solver::PlanCase(values, m));
}

}  // namespace test_answers
