/*
 * Builds the messages for input that cannot be read or held, apart from the inline reading loops
 * that call it. The fault functions store their text in fault_ and return kFault, so a caller can
 * return their result directly; the out-of-memory report instead comes back by value and touches
 * no reader state.
 */
#include "solver/io/case_reader.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace solver {

namespace {

std::string At(Location at, const std::string& what) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " + what;
}

// Takes the number of values, not the count as read: a header count of -3 gives "a case of 1
// value".
std::string CaseOf(std::uint64_t value_count) {
  return "a case of " + std::to_string(value_count) + (value_count == 1 ? " value" : " values");
}

}  // namespace

CaseStatus CaseReader::ReadFault(ReadStatus status, Place place, std::uint64_t values_read) {
  const Location at = numbers_.TokenLocation();
  // Every status named, none by elimination: a status added later is a compile warning here.
  switch (status) {
    case ReadStatus::kEnd:
      // At the modulus header_ still describes the previous case, since NextHeader assigns it only
      // after both numbers, so that text must not use it. With 5 values due and 2 read, the other
      // gives "a case of 5 values after 2".
      fault_ = At(at, "input ends inside " + (place == Place::kModulus ? std::string("a case header after its count")
                                                                       : CaseOf(header_.ValueCount()) + " after " +
                                                                             std::to_string(values_read)));
      break;
    case ReadStatus::kNotANumber:
      fault_ = At(at, "expected a number, found " + DescribeByte(numbers_.FoundByte()));
      break;
    case ReadStatus::kNoDigitAfterSign:
      fault_ = At(at, "expected a digit after the sign, found " + DescribeByte(numbers_.FoundByte()));
      break;
    case ReadStatus::kReadError: fault_ = std::string("read error: ") + std::strerror(numbers_.ReadErrno()); break;
    case ReadStatus::kNumber: std::abort();  // not a fault: the callers pass every other status, never this one
  }
  return CaseStatus::kFault;
}

CaseStatus CaseReader::ZeroModulusFault() {
  // The last token read is the modulus, so the position comes from header_, which NextHeader must
  // fill first.
  fault_ = At(header_.location, "expected a nonzero modulus for " + CaseOf(header_.ValueCount()) + ", found 0");
  return CaseStatus::kFault;
}

std::array<char, 128> OutOfMemoryReport(const CaseHeader& header) {
  // At most 109 bytes: three numbers of at most 20 digits and 69 other bytes.
  std::array<char, 128> report;
  const std::uint64_t count = header.ValueCount();
  // The casts match %llu where std::uint64_t is unsigned long.
  std::snprintf(report.data(), report.size(), "line %llu, column %llu: out of memory in a case of %llu %s",
                static_cast<unsigned long long>(header.location.line),
                static_cast<unsigned long long>(header.location.column), static_cast<unsigned long long>(count),
                count == 1 ? "value" : "values");
  return report;
}

}  // namespace solver
