#include "solver/product/transform/convolution.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "solver/memory/large_allocator.hpp"
#include "solver/product/transform/bivariate_convolution.hpp"

namespace solver {
namespace {

// Transforms shorter than this are not worth a piece of their own (PieceLength).
constexpr std::size_t kLeastPieceLength = 256;

// out = left * right mod q as Convolve, with `right` cut into pieces of
// P = length - a + 1 words: each piece times `left` has at most `length`
// coefficients, added into out at the piece's start. 2a <= length <= scratch.size(),
// out.size() = c.
void ConvolveInPieces(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> left,
                      std::span<const std::uint64_t> right, std::span<std::uint32_t> out, std::size_t length,
                      std::span<std::uint32_t> scratch) {
  // Both transforms in scratch when it holds two, else the left one apart (left
  // uninitialised: Transform writes every point).
  const bool fits = 2 * length <= scratch.size();
  const auto apart = MakeLargeBuffer<std::uint32_t>(fits ? 0 : length);
  const std::span<std::uint32_t> piece_points = scratch.first(length),
                                 left_points = fits ? scratch.subspan(length, length) : std::span(apart.get(), length);
  Transform(level, prime, left, left_points, prime.left);
  const std::uint32_t q = prime.roots.prime.q;
  const std::size_t piece = length - left.size() + 1;
  std::fill(out.begin(), out.end(), 0);
  for (std::size_t start = 0; start < right.size(); start += piece) {
    const std::size_t words = std::min(piece, right.size() - start);
    TransformTimes(level, prime, right.subspan(start, words), piece_points, prime.right[std::countr_zero(length)],
                   left_points);
    InverseTransform(level, prime.roots, piece_points);
    for (std::size_t i = 0; i + 1 < words + left.size(); ++i) {
      const std::uint32_t sum = out[start + i] + piece_points[i];  // < 2q < 2^32
      out[start + i] = sum >= q ? sum - q : sum;
    }
  }
}

}  // namespace

ConvolutionPrime MakeConvolutionPrime(const NttPrime& prime, int log_max) {
  const std::uint32_t q = prime.q;
  ConvolutionPrime data{MakeNttRoots(prime, log_max), {MontMul(prime.r2_mod, prime.r2_mod, prime), prime.r2_mod}, {}};
  const std::uint64_t half = (q + 1) / 2;
  std::uint64_t high = prime.r2_mod, low = prime.r_mod;
  for (int l = 0; l <= log_max; ++l, high = high * half % q, low = low * half % q)
    data.right.push_back({static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(low)});
  return data;
}

std::size_t PieceLength(std::size_t a, std::size_t b, std::size_t max_length) {
  const std::size_t whole = std::bit_ceil(a + b - 1);
  auto cost = [](std::size_t length, std::size_t transforms) {
    return static_cast<double>(transforms) * static_cast<double>(length) * std::countr_zero(length);
  };
  double best = whole <= max_length ? cost(whole, 3) : std::numeric_limits<double>::infinity();
  std::size_t best_length = 0;
  for (std::size_t length = std::max(kLeastPieceLength, std::bit_ceil(2 * a)); length < whole && length <= max_length;
       length *= 2) {
    const std::size_t piece = length - a + 1, pieces = (b + piece - 1) / piece;
    if (cost(length, 1 + 2 * pieces) < best) best = cost(length, 1 + 2 * pieces), best_length = length;
  }
  return best_length;
}

void Convolve(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> left,
              std::span<const std::uint64_t> right, std::span<std::uint32_t> out, std::size_t max_length,
              std::span<std::uint32_t> scratch) {
  const std::size_t c = left.size() + right.size() - 1;
  if (const std::size_t length = PieceLength(left.size(), right.size(), max_length); length != 0)
    return ConvolveInPieces(level, prime, left, right, out.first(c), length, scratch);
  if (c > max_length) return BivariateConvolution(level, prime.roots, left, right, max_length, out.first(c), scratch);
  const std::size_t length = std::bit_ceil(c);
  const std::span<std::uint32_t> x = out.first(length), y = scratch.first(length);
  Transform(level, prime, right, y, prime.right[std::countr_zero(length)]);
  TransformTimes(level, prime, left, x, prime.left, y);
  InverseTransform(level, prime.roots, x);
}

}  // namespace solver
