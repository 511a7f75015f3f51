#pragma once
// Finding where a run of plain numbers ends without reading their values, for
// NumberReader::SkipPlainNumbers: the bytes alone say it when there is nothing but white
// space, digits and signs up to the last number's last digit and every sign is followed
// at once by a digit. Then each number is a digit run, a sign belonging to the run
// after it, and they read as NumberReader::Read reads them. One scanner per
// instruction-set level (PlainScannerOf); the plain reference is PlainScanReference.

#include <cstdint>

#include "solver/cpu/features.hpp"

namespace solver {

// What a scan found of count numbers from p.
struct PlainScan {
  // Just past the count-th digit run (at a byte that is no digit), or nullptr when a byte
  // of no class (white space, digit, sign) or a sign not followed by a digit comes first.
  const unsigned char* end;
  const unsigned char* last_start;  // the count-th run's first digit (when end != nullptr)
  const unsigned char* last_break;  // the last line break before end; nullptr for none
  std::uint64_t line_breaks;        // the line breaks before end
  bool operator==(const PlainScan&) const = default;
};

// A scanner: count >= 1; a byte of no class comes at or after p, and the 64 bytes from it
// are readable (the scan never looks at a chunk that starts past it); p[-1] is no digit
// or sign, or is taken as none. O(bytes up to end, or to the first bad byte).
using PlainScanner = PlainScan (*)(const unsigned char* p, std::uint64_t count);

// The portable scanner: eight bytes at a time in a 64-bit word.
PlainScan ScanPlainPortable(const unsigned char* p, std::uint64_t count);

// AVX2 (solver/io/plain_scan_avx2.cpp), x86-64 only: 64 bytes at a time; entered only
// when cpu::LevelSupported(cpu::IsaLevel::kAvx2).
PlainScan ScanPlainAvx2(const unsigned char* p, std::uint64_t count);

// The same, a byte at a time: the plain reference. O(bytes up to end).
PlainScan PlainScanReference(const unsigned char* p, std::uint64_t count);

// The scanner of level (ScanPlainAvx2 from kAvx2 up where built, else the portable one).
// O(1).
PlainScanner PlainScannerOf(cpu::IsaLevel level);

}  // namespace solver
