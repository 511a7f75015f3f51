#include "solver/io/case_reader.hpp"

#include <cstring>

namespace solver {

namespace {

std::string At(Location at, const std::string& what) {
  return "line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " + what;
}

std::string CaseOf(std::uint64_t value_count) {
  return "a case of " + std::to_string(value_count) + (value_count == 1 ? " value" : " values");
}

}  // namespace

CaseStatus CaseReader::ReadFault(ReadStatus status, Place place, std::uint64_t values_read) {
  const Location at = numbers_.TokenLocation();
  if (status == ReadStatus::kEnd) {
    fault_ = At(at, "input ends inside " + (place == Place::kModulus ? std::string("a case header after its count")
                                            : CaseOf(header_.ValueCount()) + " after " + std::to_string(values_read)));
  } else if (status == ReadStatus::kNotANumber) {
    fault_ = At(at, "expected a number, found " + DescribeByte(numbers_.FoundByte()));
  } else if (status == ReadStatus::kNoDigitAfterSign) {
    fault_ = At(at, "expected a digit after the sign, found " + DescribeByte(numbers_.FoundByte()));
  } else {  // kReadError, the one status left
    fault_ = std::string("read error: ") + std::strerror(numbers_.ReadErrno());
  }
  return CaseStatus::kFault;
}

CaseStatus CaseReader::ZeroModulusFault() {
  fault_ = At(header_.location, "expected a nonzero modulus for " + CaseOf(header_.ValueCount()) + ", found 0");
  return CaseStatus::kFault;
}

std::string CaseReader::OutOfMemory() const {
  return At(header_.location, "out of memory in " + CaseOf(header_.ValueCount()));
}

}  // namespace solver
