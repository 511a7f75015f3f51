#include "solver/io/plain_pieces.hpp"

#include <bit>

#include "solver/io/byte_classes.hpp"
#include "solver/io/number_reader.hpp"

namespace solver {

PlainCount CountPlainNumbers(const unsigned char* begin, const unsigned char* end) {
  // Word by word, each byte's class in its top bit, the bytes from end on taken as none
  // (neither digit nor sign nor white space, so bad, but looked at only past the last
  // word): a number starts at each digit not after a digit, the previous word's top
  // byte carrying into this one's first.
  std::uint64_t numbers = 0, previous_digits = 0, previous_signs = 0;
  for (const unsigned char* p = begin; p < end; p += 8) {
    const std::uint64_t v = LoadEightBytes(p);
    const auto left = static_cast<std::uint64_t>(end - p);
    const std::uint64_t inside = left >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * left)) - 1;
    const std::uint64_t digits = DigitBytes(v) & inside, signs = SignBytes(v) & inside;
    const std::uint64_t starts = digits & ~((digits << 8) | (previous_digits >> 56));
    const std::uint64_t bad =
        (~(digits | signs | SpaceBytes(v)) & kHighBits & inside) | (((signs << 8) | (previous_signs >> 56)) & ~digits);
    if (bad != 0) {
      // The numbers that start before the first bad byte (a byte after a sign is no start).
      return {numbers + CountMarked(starts & ((bad & (0 - bad)) - 1)), false};
    }
    numbers += CountMarked(starts);
    previous_digits = digits;
    previous_signs = signs;
  }
  // A sign in the last byte of a whole last word: no digit follows it inside.
  return {numbers, (previous_signs >> 63) == 0};
}

PlainCount CountPlainNumbersReference(const unsigned char* begin, const unsigned char* end) {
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
