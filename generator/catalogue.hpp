#pragma once
// The catalogue of test strings written to double.in, one case at a time so that each
// case's length and draws can be checked on its own.

#include <string>

namespace generator {

inline constexpr int kCaseCount = 20;

// Case k of the catalogue, 1 <= k <= kCaseCount, built from the stream as it stands.
// The cases make the file only when built in order 1 ... kCaseCount right after
// SeedStream(5); cases 1 to 8 make no draws. Case 20, the longest, has 4,000,000
// letters. O(length) time and memory.
std::string BuildCase(int k);

}  // namespace generator
