#include "solver/product/bivariate_convolution.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "solver/product/column_rounds.hpp"

namespace solver {
namespace {

using column_rounds::ColumnTwiddle;

// A chunk holds M W values of each operand: 2^15 of them, 256 KiB for both, half of
// Zen 3's L2. Rows of fewer than 64 values would leave the vector loops short.
constexpr std::size_t kChunkValues = std::size_t{1} << 15;
constexpr std::size_t kLeastChunkWidth = 64;

// a^e mod q (q < 2^31, so every product fits in 64 bits).
std::uint64_t PowMod(std::uint64_t a, std::uint64_t e, std::uint64_t q) {
  std::uint64_t result = 1;
  for (a %= q; e != 0; e >>= 1, a = a * a % q)
    if (e & 1) result = result * a % q;
  return result;
}

// The first `count` twiddles of a table in Montgomery form as residues with Shoup's
// constants (w < q, so w 2^32 / q < 2^32).
std::vector<ColumnTwiddle> ColumnTwiddles(const std::vector<std::uint32_t>& table, std::size_t count,
                                          const NttPrime& prime) {
  std::vector<ColumnTwiddle> twiddles(count);
  for (std::size_t j = 0; j < count; ++j) {
    const std::uint32_t w = MontMul(table[j], 1, prime);
    twiddles[j] = {w, static_cast<std::uint32_t>((std::uint64_t{w} << 32) / prime.q)};
  }
  return twiddles;
}

// The rounds of the kernel's instruction sets: the vector kernels' CPUs all have AVX2.
void Forward(NttKernel kernel, std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows,
             std::size_t width, std::size_t filled) {
#if defined(__x86_64__)
  if (kernel != NttKernel::kPortable) return column_rounds::ForwardRoundsAvx2(q, twiddles, x, rows, width, filled);
#endif
  column_rounds::ForwardRounds(q, twiddles, x, rows, width, filled);
}

void Inverse(NttKernel kernel, std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows,
             std::size_t width, std::size_t needed) {
#if defined(__x86_64__)
  if (kernel != NttKernel::kPortable) return column_rounds::InverseRoundsAvx2(q, twiddles, x, rows, width, needed);
#endif
  column_rounds::InverseRounds(q, twiddles, x, rows, width, needed);
}

// The chunk of `count` rows of `length` values in transforms from row `first` on,
// columns [column, column + width), into every block of bit_ceil(count) rows of chunk:
// ForwardRounds' form of a column of `count` values and zeros.
void Gather(const std::vector<std::uint32_t>& transforms, std::size_t first, std::size_t count, std::size_t length,
            std::size_t column, std::size_t width, std::size_t rows, std::vector<std::uint32_t>& chunk) {
  const std::size_t block = std::bit_ceil(count);
  for (std::size_t start = 0; start < rows; start += block)
    for (std::size_t u = 0; u < count; ++u)
      std::copy_n(transforms.begin() + static_cast<std::ptrdiff_t>((first + u) * length + column), width,
                  chunk.begin() + static_cast<std::ptrdiff_t>((start + u) * width));
}

}  // namespace

void BivariateConvolution(NttKernel kernel, const NttRoots& t, std::span<const std::uint64_t> left,
                          std::span<const std::uint64_t> right, std::size_t max_length, std::span<std::uint32_t> out) {
  const NttPrime& prime = t.prime;
  const std::uint32_t q = prime.q;
  const std::size_t length = max_length, h = length / 2;
  const std::size_t left_blocks = (left.size() + h - 1) / h, right_blocks = (right.size() + h - 1) / h;
  const std::size_t result_blocks = left_blocks + right_blocks - 1, rows = std::bit_ceil(result_blocks);
  const int log_length = std::countr_zero(length), log_rows = std::countr_zero(rows);

  // A word x is loaded (LoadWords) as x 2^32 for the left operand and as
  // x 2^-(log L + log M) for the right: the pointwise product divides by 2^32 and the
  // inverse transforms multiply by M and by L, which leaves the product itself.
  const std::uint32_t left_high = MontMul(prime.r2_mod, prime.r2_mod, prime), left_low = prime.r2_mod;
  const std::uint64_t inverse = PowMod((q + 1) / 2, static_cast<std::uint64_t>(log_length + log_rows), q);
  const auto right_high = static_cast<std::uint32_t>(prime.r2_mod * inverse % q),
             right_low = static_cast<std::uint32_t>(prime.r_mod * inverse % q);

  // The x transforms, row after row: the left blocks, then the right.
  std::vector<std::uint32_t> transforms((left_blocks + right_blocks) * length);
  auto transform_blocks = [&](std::span<const std::uint64_t> words, std::size_t first, std::uint32_t high,
                              std::uint32_t low) {
    for (std::size_t u = 0; u * h < words.size(); ++u) {
      const std::size_t count = std::min(h, words.size() - u * h);
      const std::span<std::uint32_t> x = std::span(transforms).subspan((first + u) * length, length);
      LoadWords(kernel, prime, words.subspan(u * h, count), high, low, x.first(count));
      std::fill(x.begin() + static_cast<std::ptrdiff_t>(count), x.begin() + static_cast<std::ptrdiff_t>(h), 0);
      ForwardTransformOfLowerHalf(kernel, t, x);
    }
  };
  transform_blocks(left, 0, left_high, left_low);
  transform_blocks(right, left_blocks, right_high, right_low);

  // The y convolutions, a chunk of columns at a time; the twiddles of M points are the
  // first M / 2 of any table at least that long.
  std::optional<NttRoots> own;
  const NttRoots& y_roots = rows / 2 <= t.roots.size() ? t : own.emplace(MakeNttRoots(prime, log_rows));
  const std::vector<ColumnTwiddle> twiddles = ColumnTwiddles(y_roots.roots, rows / 2, prime),
                                   inverse_twiddles = ColumnTwiddles(y_roots.inverse_roots, rows / 2, prime);
  const std::size_t width = std::min(length, std::max(kLeastChunkWidth, kChunkValues / rows));
  std::vector<std::uint32_t> left_chunk(rows * width), right_chunk(rows * width);
  for (std::size_t column = 0; column < length; column += width) {
    Gather(transforms, 0, left_blocks, length, column, width, rows, left_chunk);
    Gather(transforms, left_blocks, right_blocks, length, column, width, rows, right_chunk);
    Forward(kernel, q, twiddles.data(), left_chunk.data(), rows, width, left_blocks);
    Forward(kernel, q, twiddles.data(), right_chunk.data(), rows, width, right_blocks);
    PointwiseProduct(kernel, prime, left_chunk, right_chunk);
    Inverse(kernel, q, inverse_twiddles.data(), left_chunk.data(), rows, width, result_blocks);
    // The chunk's columns are read whole above, so its result rows may overwrite them.
    for (std::size_t s = 0; s < result_blocks; ++s)
      std::copy_n(left_chunk.begin() + static_cast<std::ptrdiff_t>(s * width), width,
                  transforms.begin() + static_cast<std::ptrdiff_t>(s * length + column));
  }

  // Row s, of L - 1 coefficients, adds into out from s h.
  std::fill(out.begin(), out.end(), 0);
  for (std::size_t s = 0; s < result_blocks; ++s) {
    const std::span<std::uint32_t> x = std::span(transforms).subspan(s * length, length);
    InverseTransform(kernel, t, x);
    for (std::size_t i = 0; i + 1 < length && s * h + i < out.size(); ++i) {
      const std::uint32_t sum = out[s * h + i] + x[i];  // < 2q < 2^32
      out[s * h + i] = sum >= q ? sum - q : sum;
    }
  }
}

}  // namespace solver
