#include "solver/fold_kernel.hpp"

#include <cmath>

#include "solver/fold.hpp"

namespace solver {
namespace {

// How a step reduces, by the size of M = |m| (see fold_kernel.hpp).
enum class Reduction {
  kBarrett,  // 2 <= M <= 2^62: a 128-bit product with a precomputed reciprocal
  kCompare,  // M > 2^62: T < 2M, so a conditional subtraction alone
};

constexpr std::uint64_t kVectorFrom = std::uint64_t{1} << 15;
constexpr std::uint64_t kCompareAbove = std::uint64_t{1} << 62;

// t rem m for any t, with magnitude = |m| >= 2 in the range of kind and
// reciprocal = floor((2^64 - 1) / magnitude).
template <Reduction kind>
std::int64_t Reduce(std::int64_t t, std::uint64_t magnitude, std::uint64_t reciprocal) {
  const std::uint64_t sign = 0 - (static_cast<std::uint64_t>(t) >> 63);  // all ones when t < 0
  const std::uint64_t magnitude_t = (static_cast<std::uint64_t>(t) ^ sign) - sign;  // <= 2^63
  std::uint64_t r = magnitude_t;
  if constexpr (kind == Reduction::kBarrett) {
    const auto q = static_cast<std::uint64_t>((static_cast<unsigned __int128>(magnitude_t) * reciprocal) >> 64);
    r -= q * magnitude;  // in [0, 2M), so no wrap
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
  const std::uint64_t reciprocal = ~std::uint64_t{0} / magnitude;
  const double inverse = ReciprocalBelow(magnitude);
  for (std::size_t i = 2; i < values.size(); ++i) {
    const std::int64_t x = values[i];
    const std::size_t top = row_kernel != nullptr ? row_kernel(a.data(), i, x, magnitude, inverse) : i;
    for (std::size_t j = top; j >= 1; --j) {
      a[j] = Reduce<kind>(WrapAdd(WrapMul(a[j - 1], x), a[j]), magnitude, reciprocal);
    }
    a[0] = Reduce<kind>(WrapAdd(a[0], x), magnitude, reciprocal);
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
  } else {
    FoldRest<Reduction::kBarrett>(values, magnitude, a, magnitude >= kVectorFrom ? row_kernel : nullptr);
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
