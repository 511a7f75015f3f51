// libFuzzer target over the solver's reading and folds. The input is turned into cases,
// and for every complete case the folded table of FoldTable, of every level the CPU
// supports, of ProductTableWith each such level (where ProductApplies) and the answer of
// CaseAnswer must equal FoldTableReference's, and the product tree of every transform
// kernel FLINT's product; any difference traps.
//
// Two decodings:
//  - text (first byte < 0x80): the bytes are read into cases by CaseReader, as the
//    solver reads them, until it stops; of a case's values the first kMaxValues are
//    checked, so that the quadratic reference stays fast.
//  - binary (first byte >= 0x80): cases of a control byte, for cases of one sign two
//    shift bytes, then a modulus and the values as 8-byte little-endian words, each word
//    mapped to a value by Decode, which favours edge values. The control byte gives the
//    count (low 6 bits, + 1); bit 6 asks for values of one sign shifted right (so the
//    product path's no-wrap bounds can hold), bit 7 for that sign to be negative.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"
#include "solver/io/case_reader.hpp"
#include "solver/io/number_reader.hpp"
#include "solver/memory/large_allocator.hpp"
#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/tree.hpp"
#include "solver/product_path.hpp"
#include "tests/testing/case_answers.hpp"
#include "tests/testing/flint_sums.hpp"
#include "tests/testing/number_scan.hpp"

namespace {

constexpr std::size_t kMaxValues = 64;

using Table = std::vector<std::int64_t>;

void Print(const char* what, std::span<const std::int64_t> values) {
  std::fprintf(stderr, "%s:", what);
  for (const std::int64_t v : values) std::fprintf(stderr, " %lld", static_cast<long long>(v));
  std::fprintf(stderr, "\n");
}

void ExpectSame(const char* kernel, const Table& got, const Table& expected, std::span<const std::int64_t> values,
                std::int64_t m) {
  if (got == expected) return;
  std::fprintf(stderr, "%s differs from FoldTableReference modulo %lld\n", kernel, static_cast<long long>(m));
  Print("values", values);
  Print("expected", expected);
  Print("got", got);
  __builtin_trap();
}

// The product tree of every kernel against FLINT's on the residues |x_i| mod p, p >= 2.
void CheckProduct(std::span<const std::int64_t> values, std::uint64_t p) {
  std::vector<std::uint64_t> residues;
  for (const std::int64_t x : values) residues.push_back(solver::Magnitude(x) % p);
  const std::vector<std::uint64_t> expected = test_support::FlintSums(residues, p);
  for (const auto kernel : solver::cpu::kIsaLevels) {
    if (!solver::cpu::LevelSupported(kernel)) continue;  // this CPU cannot run it
    // Transforms of at most 8 and 32 points reach the pieces, the blocks and the switch
    // from p itself to the CRT primes at these sizes; uncapped, the tree as the solver runs it.
    for (const int log_max_transform : {3, 5, 30}) {
      std::vector<std::uint64_t> e = residues;
      solver::ProductTreeSums(e, p, kernel, log_max_transform);
      if (e != expected) {
        std::fprintf(
            stderr,
            "the product tree of the %s level, transforms up to 2^%d points, differs from FLINT's modulo %llu\n",
            solver::cpu::LevelName(kernel), log_max_transform, static_cast<unsigned long long>(p));
        Print("values", values);
        __builtin_trap();
      }
    }
  }
}

// values.size() >= 1; m != 0 when values.size() >= 2.
void CheckCase(std::span<const std::int64_t> values, std::int64_t m) {
  const Table expected = solver::FoldTableReference(values, m);
  ExpectSame("FoldTable", solver::FoldTable(values, m), expected, values, m);
  for (const solver::cpu::IsaLevel level : solver::cpu::kIsaLevels) {
    if (solver::cpu::LevelSupported(level))
      ExpectSame((std::string("the fold of the ") + solver::cpu::LevelName(level) + " level").c_str(),
                 solver::FoldTableWith(level, values, m), expected, values, m);
  }
  if (solver::ProductApplies(values, m)) {
    for (const solver::cpu::IsaLevel level : solver::cpu::kIsaLevels) {
      if (solver::cpu::LevelSupported(level))
        ExpectSame((std::string("the product of the ") + solver::cpu::LevelName(level) + " level").c_str(),
                   solver::ProductTableWith(level, values, m), expected, values, m);
    }
  }
  if (solver::Magnitude(m) >= 2) CheckProduct(values, solver::Magnitude(m));
  const std::int64_t answer = values.size() == 1 ? values[0] : solver::MaxEntry(expected);
  ExpectSame("CaseAnswer", {test_answers::AnswerOf(Table(values.begin(), values.end()), m)}, {answer}, values, m);
}

void CheckText(std::span<const unsigned char> bytes) {
  test_support::MemorySource source(bytes);
  solver::NumberReader numbers(source, 4096);
  solver::CaseReader cases(numbers);
  solver::LargeVector<std::int64_t> values;
  while (cases.Next(values) == solver::CaseStatus::kCase)
    CheckCase(std::span(values).first(std::min(values.size(), kMaxValues)), cases.Header().modulus);
}

// Wrapping arithmetic on the values Decode builds.
std::int64_t Wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// A value from a word: the low 3 bits choose the kind, the rest are its payload p.
// near is the modulus the value may be placed around (0 for the modulus itself).
std::int64_t Decode(std::uint64_t word, std::int64_t near) {
  const std::uint64_t p = word >> 3;
  switch (word & 7) {
    case 0: return Wrap(p & 0xFF) - 128;  // -128 ... 127
    case 1: {                             // +-2^k + d, -3 <= d <= 4
      const std::uint64_t power = std::uint64_t{1} << (p & 63);
      return Wrap(((p >> 6) & 1 ? 0 - power : power) + ((p >> 7) & 7) - 3);
    }
    case 2: return (p & 4) ? INT64_MIN + Wrap(p & 3) : INT64_MAX - Wrap(p & 3);  // the 64-bit edges
    case 3: {                                                                    // c * near + d
      const std::int64_t c = Wrap(p & 3) - 1, d = Wrap((p >> 2) & 7) - 3;
      return Wrap(static_cast<std::uint64_t>(c) * static_cast<std::uint64_t>(near) + static_cast<std::uint64_t>(d));
    }
    case 4: {  // 10^k + d
      std::uint64_t power = 1;
      for (std::uint64_t k = (p & 0xFF) % 19; k > 0; --k) power *= 10;
      return Wrap(power + ((p >> 8) & 7) - 3);
    }
    default: return Wrap(word);  // full range
  }
}

std::uint64_t Word(std::span<const unsigned char> bytes) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w |= std::uint64_t{bytes[i]} << (8 * i);
  return w;
}

// The value v >= 0 or v < 0 shifted right by 1 <= shift <= 63 as a magnitude, given the
// sign asked for: 0 <= |result| < 2^63.
std::int64_t OneSign(std::int64_t v, unsigned shift, bool negative) {
  const std::int64_t magnitude = Wrap(solver::Magnitude(v) >> shift);
  return negative ? -magnitude : magnitude;
}

void CheckBinary(std::span<const unsigned char> bytes) {
  Table values;
  while (!bytes.empty()) {
    const unsigned control = bytes[0];
    bytes = bytes.subspan(1);
    const std::size_t count = (control & 63) + 1;
    const bool one_sign = control & 64, negative = control & 128;
    unsigned value_shift = 0, modulus_shift = 0;
    if (one_sign) {
      if (bytes.size() < 2) return;
      value_shift = bytes[0] % 63 + 1;
      modulus_shift = bytes[1] % 63 + 1;
      bytes = bytes.subspan(2);
    }
    if (bytes.size() < 8 * (count + 1)) return;
    std::int64_t m = Decode(Word(bytes), 0);
    if (one_sign) m = OneSign(m, modulus_shift, false);
    bytes = bytes.subspan(8);
    values.clear();
    for (std::size_t i = 0; i < count; ++i, bytes = bytes.subspan(8)) {
      const std::int64_t v = Decode(Word(bytes), m);
      values.push_back(one_sign ? OneSign(v, value_shift, negative) : v);
    }
    if (m == 0 && count >= 2) continue;
    CheckCase(values, m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  if (size != 0 && data[0] >= 0x80) {
    CheckBinary(bytes.subspan(1));
  } else {
    CheckText(bytes);
  }
  return 0;
}
