#include "solver/fold_kernel.hpp"

#include <cmath>

#include "solver/fold.hpp"

namespace solver {
namespace {

// How a step reduces, by the size of M = |m| (see fold_kernel.hpp).
enum class Reduction {
  kOneRound,   // 2^15 <= M <= 2^62: one estimate, one conditional subtraction
  kTwoRounds,  // 2 <= M < 2^15: a second estimate on the first remainder (< 2^17)
  kCompare,    // M > 2^62: T < 2M, so a conditional subtraction alone
};

constexpr std::uint64_t kOneRoundFrom = std::uint64_t{1} << 15;
constexpr std::uint64_t kCompareAbove = std::uint64_t{1} << 62;

// T - floor(estimate of T/M) * M for T <= 2^63; the estimate keeps the
// result in [0, 2M + 11.1 * 2^10) (see fold_kernel.hpp), so the product's
// wrap-around cancels in the subtraction.
std::uint64_t EstimateRemainder(std::uint64_t magnitude_t, double abs_t, std::uint64_t magnitude,
                                double inverse) {
  // abs_t * inverse <= T / M <= 2^62 here, so the conversion is in range.
  const auto quotient = static_cast<std::uint64_t>(static_cast<std::int64_t>(abs_t * inverse));
  return magnitude_t - quotient * magnitude;
}

// t rem m for any t, with magnitude = |m| >= 2 in the range of kind.
template <Reduction kind>
std::int64_t Reduce(std::int64_t t, std::uint64_t magnitude, double inverse) {
  const std::uint64_t sign = 0 - (static_cast<std::uint64_t>(t) >> 63);  // all ones when t < 0
  const std::uint64_t magnitude_t = (static_cast<std::uint64_t>(t) ^ sign) - sign;  // <= 2^63
  std::uint64_t r = magnitude_t;
  if constexpr (kind == Reduction::kOneRound) {
    r = EstimateRemainder(r, std::fabs(static_cast<double>(t)), magnitude, inverse);
  } else if constexpr (kind == Reduction::kTwoRounds) {
    r = EstimateRemainder(r, std::fabs(static_cast<double>(t)), magnitude, inverse);
    // r < 2^17 is exact as a double.
    r = EstimateRemainder(r, static_cast<double>(static_cast<std::int64_t>(r)), magnitude, inverse);
  }
  r = r >= magnitude ? r - magnitude : r;  // now r < M
  return static_cast<std::int64_t>((r ^ sign) - sign);
}

using RowKernel = std::size_t (*)(std::int64_t*, std::size_t, std::int64_t, std::uint64_t, double);

// Folds values[2...] into a table that already holds the first fold, |entries| < M.
// a[i] is still 0 when x_i arrives, so the new top entry a[i] = (a[i-1] * x) rem m
// is the general step with a[i] added.
template <Reduction kind>
void FoldRest(std::span<const std::int64_t> values, std::uint64_t magnitude, std::vector<std::int64_t>& a,
              RowKernel row_kernel) {
  const double inverse = ReciprocalBelow(magnitude);
  for (std::size_t i = 2; i < values.size(); ++i) {
    const std::int64_t x = values[i];
    const std::size_t top = row_kernel != nullptr ? row_kernel(a.data(), i, x, magnitude, inverse) : i;
    for (std::size_t j = top; j >= 1; --j) a[j] = Reduce<kind>(WrapAdd(WrapMul(a[j - 1], x), a[j]), magnitude, inverse);
    a[0] = Reduce<kind>(WrapAdd(a[0], x), magnitude, inverse);
  }
}

// row_kernel, when given, does the bulk of each row for 2^15 <= M <= 2^62.
std::vector<std::int64_t> Fold(std::span<const std::int64_t> values, std::int64_t m, RowKernel row_kernel) {
  std::vector<std::int64_t> a(values.size(), 0);
  a[0] = values[0];
  if (values.size() == 1) return a;
  // The first fold sees x_1 unreduced: the plain step.
  a[1] = TruncRem(WrapMul(a[0], values[1]), m);
  a[0] = TruncRem(WrapAdd(a[0], values[1]), m);
  const std::uint64_t magnitude = Magnitude(m);
  if (magnitude == 1) return a;  // every entry is 0 and stays 0
  if (magnitude > kCompareAbove) {
    FoldRest<Reduction::kCompare>(values, magnitude, a, nullptr);
  } else if (magnitude < kOneRoundFrom) {
    FoldRest<Reduction::kTwoRounds>(values, magnitude, a, nullptr);
  } else {
    FoldRest<Reduction::kOneRound>(values, magnitude, a, row_kernel);
  }
  return a;
}

}  // namespace

double ReciprocalBelow(std::uint64_t magnitude) {
  // 1.0 / M is within 2^-53 of 1/M (relative); each step down lowers it by a
  // relative 2^-53 to 2^-52.
  double inverse = 1.0 / static_cast<double>(magnitude);
  for (int step = 0; step < 4; ++step) inverse = std::nextafter(inverse, 0.0);
  return inverse;
}

std::vector<std::int64_t> FoldTablePortable(std::span<const std::int64_t> values, std::int64_t m) {
  return Fold(values, m, nullptr);
}

std::vector<std::int64_t> FoldTableAvx2(std::span<const std::int64_t> values, std::int64_t m) {
  return Fold(values, m, FoldRowAvx2);
}

bool Avx2Supported() {
  static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return supported;
}

std::vector<std::int64_t> FoldTable(std::span<const std::int64_t> values, std::int64_t m) {
  return Avx2Supported() ? FoldTableAvx2(values, m) : FoldTablePortable(values, m);
}

}  // namespace solver
