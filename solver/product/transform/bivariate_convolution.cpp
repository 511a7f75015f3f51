#include "solver/product/transform/bivariate_convolution.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <vector>

#include "solver/memory/large_allocator.hpp"
#include "solver/product/kernels.hpp"

namespace solver {
namespace {

// A chunk holds M W values of each operand: 2^15 of them, 256 KiB for both, half of
// Zen 3's L2. Rows of fewer than 64 values would leave the vector loops short.
constexpr std::size_t kChunkValues = std::size_t{1} << 15;
constexpr std::size_t kLeastChunkWidth = 64;
// Rows a power of two apart would share cache sets, row after row: one line of padding
// after each row, of the transforms and of the chunks, spreads them (a product of 2^16
// points in two blocks each: 2.65 ms without it, 1.8 to 2.0 ms with it on Zen 3).
constexpr std::size_t kRowPadding = 16;

// The first `count` twiddles of a table in Montgomery form as residues with Shoup's
// constants.
std::vector<ColumnTwiddle> ColumnTwiddles(std::span<const std::uint32_t> table, std::size_t count,
                                          const NttPrime& prime) {
  std::vector<ColumnTwiddle> twiddles(count);
  for (std::size_t j = 0; j < count; ++j) {
    const std::uint32_t w = MontMul(table[j], 1, prime);
    twiddles[j] = {w, ShoupQuotient(w, prime.q)};
  }
  return twiddles;
}

// A matrix of rows `stride` values apart, from `data` on.
struct Rows {
  std::uint32_t* data;
  std::size_t stride;
  std::uint32_t* operator[](std::size_t r) const { return data + r * stride; }
};

// Rows [first, first + count) of from, columns [column, column + width), into every
// block of bit_ceil(count) rows of chunk (`rows` of them): ForwardRounds' form of a
// column of `count` values and zeros.
void Gather(Rows from, std::size_t first, std::size_t count, std::size_t column, std::size_t width, Rows chunk,
            std::size_t rows) {
  const std::size_t block = std::bit_ceil(count);
  for (std::size_t start = 0; start < rows; start += block)
    for (std::size_t u = 0; u < count; ++u) std::copy_n(from[first + u] + column, width, chunk[start + u]);
}

// The chunks' width for columns of `rows` rows of transforms of `length` points.
std::size_t ChunkWidth(std::size_t rows, std::size_t length) {
  return std::min(length, std::max(kLeastChunkWidth, kChunkValues / rows));
}

// The words of the transforms and the two chunks for `blocks` blocks of both operands
// and columns of `rows` rows.
std::size_t ScratchSize(std::size_t blocks, std::size_t rows, std::size_t length) {
  return blocks * (length + kRowPadding) + 2 * rows * (ChunkWidth(rows, length) + kRowPadding);
}

}  // namespace

std::size_t BivariateScratchSize(std::size_t words, std::size_t max_length) {
  // ceil(a / h) + ceil(b / h) <= (a + b) / h + 2; ScratchSize grows with both counts
  // (rows times the width is max(64 rows, 2^15) up to rows L).
  const std::size_t blocks = words / (max_length / 2) + 2;
  return ScratchSize(blocks, std::bit_ceil(blocks - 1), max_length);
}

void BivariateConvolution(cpu::IsaLevel level, const NttRoots& t, std::span<const std::uint64_t> left,
                          std::span<const std::uint64_t> right, std::size_t max_length, std::span<std::uint32_t> out,
                          std::span<std::uint32_t> scratch) {
  const ProductKernels& kernels = ProductKernelsOf(level);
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

  // The x transforms, row after row: the left blocks, then the right; then the two
  // chunks. Each value is written before it is read.
  const std::size_t width = ChunkWidth(rows, length), chunk_values = rows * (width + kRowPadding);
  const std::size_t needed = ScratchSize(left_blocks + right_blocks, rows, length);
  const auto own_scratch = MakeLargeBuffer<std::uint32_t>(scratch.size() >= needed ? 0 : needed);
  std::uint32_t* const space = scratch.size() >= needed ? scratch.data() : own_scratch.get();
  const Rows transforms{space, length + kRowPadding};
  auto transform_blocks = [&](std::span<const std::uint64_t> words, std::size_t first, std::uint32_t high,
                              std::uint32_t low) {
    for (std::size_t u = 0; u * h < words.size(); ++u) {
      const std::size_t count = std::min(h, words.size() - u * h);
      const std::span<std::uint32_t> x(transforms[first + u], length);
      LoadWords(level, prime, words.subspan(u * h, count), high, low, x.first(count));
      std::fill(x.begin() + static_cast<std::ptrdiff_t>(count), x.begin() + static_cast<std::ptrdiff_t>(h), 0);
      ForwardTransformOfLowerHalf(level, t, x);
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
  std::uint32_t* const chunks = space + (left_blocks + right_blocks) * (length + kRowPadding);
  const Rows left_chunk{chunks, width + kRowPadding}, right_chunk{chunks + chunk_values, width + kRowPadding};
  for (std::size_t column = 0; column < length; column += width) {
    Gather(transforms, 0, left_blocks, column, width, left_chunk, rows);
    Gather(transforms, left_blocks, right_blocks, column, width, right_chunk, rows);
    kernels.forward_rounds(q, twiddles.data(), left_chunk.data, rows, width, left_chunk.stride, left_blocks);
    kernels.forward_rounds(q, twiddles.data(), right_chunk.data, rows, width, right_chunk.stride, right_blocks);
    for (std::size_t r = 0; r < rows; ++r)
      PointwiseProduct(level, prime, std::span(left_chunk[r], width), std::span(right_chunk[r], width));
    kernels.inverse_rounds(q, inverse_twiddles.data(), left_chunk.data, rows, width, left_chunk.stride, result_blocks);
    // The chunk's columns are read whole above, so its result rows may overwrite them.
    for (std::size_t s = 0; s < result_blocks; ++s) std::copy_n(left_chunk[s], width, transforms[s] + column);
  }

  // Row s, of L - 1 coefficients, from out[s h] on: its first h - 1 add to the last of
  // row s - 1, the rest are written.
  for (std::size_t s = 0; s < result_blocks; ++s) {
    const std::span<std::uint32_t> x(transforms[s], length);
    InverseTransform(level, t, x);
    const std::size_t start = s * h, end = std::min(out.size(), start + length - 1);
    const std::size_t overlap = s == 0 ? start : std::min(start + h - 1, end);
    for (std::size_t i = start; i < overlap; ++i) out[i] = AddMod(out[i], x[i - start], q);
    std::copy(x.begin() + static_cast<std::ptrdiff_t>(overlap - start),
              x.begin() + static_cast<std::ptrdiff_t>(end - start), out.begin() + static_cast<std::ptrdiff_t>(overlap));
  }
}

}  // namespace solver
