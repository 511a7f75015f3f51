#include "solver/io/plain_pieces.hpp"

#include "solver/io/number_reader.hpp"

namespace solver {

PlainCount CountPlainNumbers(const unsigned char* begin, const unsigned char* end) {
  PlainCount count = {0, true};
  for (const unsigned char* p = begin; p != end;) {
    if (IsSpace(*p)) {
      ++p;
      continue;
    }
    // A number: one sign at most, then digits; a sign at end - 1 has none (end[-1] is
    // then no white space, so *end is).
    if (*p == '+' || *p == '-') ++p;
    if (p == end || !IsDigit(*p)) {
      count.plain = false;
      return count;
    }
    while (p != end && IsDigit(*p)) ++p;
    ++count.numbers;
  }
  return count;
}

const unsigned char* PastLastSpace(const unsigned char* begin, const unsigned char* end) {
  while (end != begin && !IsSpace(end[-1])) --end;
  return end;
}

void CutAtSpaces(const unsigned char* begin, const unsigned char* end, unsigned count, const unsigned char** cuts) {
  const auto bytes = static_cast<std::uint64_t>(end - begin);
  cuts[0] = begin;
  for (unsigned k = 1; k < count; ++k) {
    const unsigned char* p = begin + k * bytes / count;
    if (p < cuts[k - 1]) p = cuts[k - 1];
    while (p != end && !IsSpace(*p)) ++p;
    cuts[k] = p;
  }
  cuts[count] = end;
}

}  // namespace solver
