#include "solver/io/plain_scan.hpp"

#include <bit>

#include "solver/io/byte_classes.hpp"
#include "solver/io/number_reader.hpp"

namespace solver {
namespace {

constexpr bool IsSign(unsigned char c) { return c == '+' || c == '-'; }

constexpr PlainScan kNotPlain = {nullptr, nullptr, nullptr, 0};

}  // namespace

PlainScan ScanPlainPortable(const unsigned char* p, std::uint64_t count) {
  // Word by word, each byte's class in its top bit: the runs still to start, the line
  // breaks passed, the previous word's digits and signs (their top byte carries into
  // this one's first).
  std::uint64_t left = count;
  PlainScan scan = kNotPlain;
  std::uint64_t previous_digits = 0, previous_signs = 0;
  for (;; p += 8) {
    const std::uint64_t v = LoadEightBytes(p);
    const std::uint64_t digits = DigitBytes(v), signs = SignBytes(v), spaces = SpaceBytes(v);
    const std::uint64_t breaks = BytesEqual(v, '\n');
    const std::uint64_t starts = digits & ~((digits << 8) | (previous_digits >> 56));
    const std::uint64_t bad =
        (~(digits | signs | spaces) & kHighBits) | (((signs << 8) | (previous_signs >> 56)) & ~digits);
    const std::uint64_t started = CountMarked(starts);
    if (started >= left) {
      std::uint64_t rest = starts;
      for (; left > 1; --left) rest &= rest - 1;
      const std::uint64_t start = rest & (0 - rest);
      // The bits of the bytes after the start's (none for the top byte: the shift out of
      // the word gives 0, and 0 - 1 every bit).
      const std::uint64_t ends = ~digits & kHighBits & ~((start << 1) - 1);
      // Below the run's end, or the whole word when the run goes on: every byte from the
      // start on is a digit, so bad bytes and line breaks lie before the start.
      const std::uint64_t before_end = ends == 0 ? ~std::uint64_t{0} : (ends & (0 - ends)) - 1;
      if ((bad & before_end) != 0) return kNotPlain;
      scan.line_breaks += CountMarked(breaks & before_end);
      if ((breaks & before_end) != 0) scan.last_break = p + (63 - std::countl_zero(breaks & before_end)) / 8;
      scan.last_start = p + std::countr_zero(start) / 8;
      if (ends != 0) {
        scan.end = p + std::countr_zero(ends) / 8;
        return scan;
      }
      // The rest of the run, which a byte of no class ends at the latest.
      for (p += 8;; p += 8) {
        const std::uint64_t not_digits = NonDigitBits(LoadEightBytes(p));
        if (not_digits != 0) {
          scan.end = p + std::countr_zero(not_digits) / 8;
          return scan;
        }
      }
    }
    if (bad != 0) return kNotPlain;
    left -= started;
    if (breaks != 0) {  // rare: a line holds a case or more
      scan.line_breaks += CountMarked(breaks);
      scan.last_break = p + (63 - std::countl_zero(breaks)) / 8;
    }
    previous_digits = digits;
    previous_signs = signs;
  }
}

PlainScan PlainScanReference(const unsigned char* p, std::uint64_t count) {
  PlainScan scan = kNotPlain;
  for (; count != 0; --count) {
    for (; IsSpace(*p); ++p) {
      if (*p == '\n') {
        ++scan.line_breaks;
        scan.last_break = p;
      }
    }
    if (IsSign(*p)) ++p;
    if (!IsDigit(*p)) return kNotPlain;
    scan.last_start = p;
    while (IsDigit(*p)) ++p;
  }
  scan.end = p;
  return scan;
}

PlainScanner PlainScannerOf(cpu::IsaLevel level) {
#if defined(__x86_64__)
  if (level != cpu::IsaLevel::kPortable) return ScanPlainAvx2;
#else
  static_cast<void>(level);
#endif
  return ScanPlainPortable;
}

}  // namespace solver
