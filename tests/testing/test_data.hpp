#pragma once
// Constants and worked examples that several test programs check against, written once.

#include <cstdint>
#include <limits>
#include <vector>

namespace test_data {

inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kP = 1'000'000'007;

// double.in as the generator writes it with the GNU C library.
inline constexpr long long kDoubleInSize = 27'230'926;
inline constexpr const char* kDoubleInSha256 = "bd774387a0aa23e5c8ecf24fb3a6475051fd1ffe92fa8d3d2bdc2dbfce3c5bb7";

// A case worked by hand: its values (N = values.size()), its modulus, the table after
// folding every value, and the answer the solver prints for it.
struct WorkedExample {
  std::vector<std::int64_t> values;
  std::int64_t m;
  std::vector<std::int64_t> table;
  std::int64_t answer;
};

// Signs of values and modulus, a single value (printed as read, whatever m, 0
// included), and a first product that wraps.
inline const std::vector<WorkedExample> kWorkedExamples = {
    {{2, 3, 4}, 10, {9, 6, 4}, 9},
    {{1, 2, 3, 4}, 97, {10, 35, 50, 24}, 50},
    {{17}, 5, {17}, 17},
    {{17}, 0, {17}, 17},
    {{-3, 1}, 10, {-2, -3}, -2},
    {{-2, -3, -4}, 10, {-9, 6, -4}, 6},
    {{1, 2, 3, 4, 5}, -3, {0, 1, 0, 1, 0}, 1},
    {{5'000'000'000'000'000'000, 3}, kP, {248, -582'343'273}, 248},
};

}  // namespace test_data
