// The AVX2 scanner for plain numbers (solver/io/plain_scan.hpp), 64 bytes at a time,
// each byte's class a bit of a 64-bit mask. This file is compiled with AVX2 enabled and
// is entered only when cpu::LevelSupported(cpu::IsaLevel::kAvx2); it calls nothing but
// intrinsics and its own internal functions, so no function shared with other files
// gets an AVX2 copy here.
#include <immintrin.h>

#include <cstdint>

#include "solver/io/plain_scan.hpp"

namespace solver {
namespace {

// Each byte's class in the bit of its place: bit k for p[k].
struct Classes {
  std::uint64_t digits, signs, bad_bytes, line_breaks;
};

struct HalfClasses {
  std::uint32_t digits, signs, bad_bytes, line_breaks;
};

std::uint32_t Bits(__m256i lanes) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes)); }

// x <= limit per unsigned byte, as min(x, limit) == x (AVX2 compares bytes signed only).
__m256i AtMost(__m256i x, char limit) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(limit)), x); }

HalfClasses ClassifyHalf(const unsigned char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i digits = AtMost(_mm256_sub_epi8(v, _mm256_set1_epi8('0')), 9);
  const __m256i signs =
      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('+')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')));
  // 0x09 ... 0x0D and 0x20.
  const __m256i spaces = _mm256_or_si256(AtMost(_mm256_sub_epi8(v, _mm256_set1_epi8(0x09)), 4),
                                         _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' ')));
  const __m256i known = _mm256_or_si256(_mm256_or_si256(digits, signs), spaces);
  return {Bits(digits), Bits(signs), ~Bits(known), Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')))};
}

Classes Classify(const unsigned char* p) {
  const HalfClasses low = ClassifyHalf(p), high = ClassifyHalf(p + 32);
  const auto join = [](std::uint32_t l, std::uint32_t h) { return std::uint64_t{l} | (std::uint64_t{h} << 32); };
  return {join(low.digits, high.digits), join(low.signs, high.signs), join(low.bad_bytes, high.bad_bytes),
          join(low.line_breaks, high.line_breaks)};
}

// The set bits of x, by halves, quarters, ... (no popcnt at this level's flags).
std::uint64_t CountBits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return (x * 0x0101010101010101) >> 56;  // each byte's count <= 8: no carry between bytes
}

// The first set bit's place, or the last one's, of x != 0.
int First(std::uint64_t x) { return __builtin_ctzll(x); }
int Last(std::uint64_t x) { return 63 - __builtin_clzll(x); }

constexpr PlainScan kNotPlain = {nullptr, nullptr, nullptr, 0};

}  // namespace

PlainScan ScanPlainAvx2(const unsigned char* p, std::uint64_t count) {
  // As ScanPlainPortable, a bit per byte: the previous chunk's top bit carries into this
  // one's first.
  std::uint64_t left = count;
  PlainScan scan = kNotPlain;
  std::uint64_t previous_digits = 0, previous_signs = 0;
  for (;; p += 64) {
    const Classes c = Classify(p);
    const std::uint64_t starts = c.digits & ~((c.digits << 1) | (previous_digits >> 63));
    const std::uint64_t bad = c.bad_bytes | (((c.signs << 1) | (previous_signs >> 63)) & ~c.digits);
    const std::uint64_t started = CountBits(starts);
    if (started >= left) {
      std::uint64_t rest = starts;
      for (; left > 1; --left) rest &= rest - 1;
      const std::uint64_t start = rest & (0 - rest);
      // The bits after the start's (none for bit 63: the shift gives 0, and 0 - 1 every bit).
      const std::uint64_t ends = ~c.digits & ~((start << 1) - 1);
      const std::uint64_t before_end = ends == 0 ? ~std::uint64_t{0} : (ends & (0 - ends)) - 1;
      if ((bad & before_end) != 0) return kNotPlain;
      const std::uint64_t breaks = c.line_breaks & before_end;
      scan.line_breaks += CountBits(breaks);
      if (breaks != 0) scan.last_break = p + Last(breaks);
      scan.last_start = p + First(start);
      if (ends != 0) {
        scan.end = p + First(ends);
        return scan;
      }
      for (p += 64;; p += 64) {
        const std::uint64_t not_digits = ~Classify(p).digits;
        if (not_digits != 0) {
          scan.end = p + First(not_digits);
          return scan;
        }
      }
    }
    if (bad != 0) return kNotPlain;
    left -= started;
    if (c.line_breaks != 0) {  // rare: a line holds a case or more
      scan.line_breaks += CountBits(c.line_breaks);
      scan.last_break = p + Last(c.line_breaks);
    }
    previous_digits = c.digits;
    previous_signs = c.signs;
  }
}

}  // namespace solver
