#include "solver/product/tree/direct_products.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace solver {
namespace {

// Halves shorter than this are transformed whole: too short for the saving to pay.
constexpr std::size_t kLeastSavedHalf = 64;

// True when an operand transformed at `length` points takes its lower half from a kept
// transform of `saved_length` points (TransformOperand), false when it is transformed whole.
bool TakesSavedHalf(std::size_t saved_length, std::size_t length) {
  return saved_length == length / 2 && length / 2 >= kLeastSavedHalf;
}

}  // namespace

DirectProducts::DirectProducts(std::shared_ptr<const ConvolutionPrime> prime, int log_max, std::size_t longest)
    : prime_(std::move(prime)), max_length_(std::size_t{1} << log_max), scratch_used_whole_(longest > max_length_) {
  const NttPrime& constants = prime_->roots.prime;
  const std::uint32_t q = constants.q;
  const std::uint64_t half = (q + 1) / 2;
  std::uint64_t scaled = constants.r2_mod, inverse = half;  // 2^l 2^64, 2^-(l+1)
  const auto r_half = static_cast<std::uint32_t>(constants.r_mod * half % q);
  for (int l = 0; l <= log_max; ++l, scaled = scaled * 2 % q, inverse = inverse * half % q) {
    node_left_.push_back({constants.r_mod, static_cast<std::uint32_t>(scaled)});
    node_right_.push_back({static_cast<std::uint32_t>(inverse), r_half});
  }
}

std::span<const std::uint32_t> DirectProducts::Multiply(cpu::IsaLevel level, std::span<const std::uint64_t> s,
                                                        std::size_t a, std::size_t depth, std::size_t side,
                                                        std::span<std::uint32_t> out,
                                                        std::span<std::uint32_t> scratch) {
  const std::size_t c = s.size() - 1, length = std::bit_ceil(c);
  SavedTransform& node = saved_[depth][side];
  node.length = 0;
  if (c > max_length_ || PieceLength(a, s.size() - a, max_length_) != 0) {
    Convolve(level, *prime_, s.first(a), s.subspan(a), out, max_length_, scratch);
    return out;
  }
  const int log_length = std::countr_zero(length);
  const std::span<std::uint32_t> y =
      TransformOperand(level, s.subspan(a), scratch.first(length), prime_->right[log_length], saved_[depth + 1][1]);
  const bool keeps = depth > 0 && s.size() <= length && length >= 2 * kLeastSavedHalf && 2 * length <= max_length_;
  SavedTransform& left_saved = saved_[depth + 1][0];
  if (!keeps && !TakesSavedHalf(left_saved.length, length)) {
    // The left operand transformed whole (as TransformOperand would) and no sum kept:
    // the product taken in its transform's last pass.
    const std::span<std::uint32_t> x = out.first(length);
    TransformTimes(level, *prime_, s.first(a), x, prime_->left, y);
    InverseTransform(level, prime_->roots, x);
    return x;
  }
  const std::span<std::uint32_t> x = TransformOperand(level, s.first(a), out.first(length), prime_->left, left_saved);
  if (keeps) {
    // Room for the parent's upper half, unless the parent's product may run in the
    // shared scratch (scratch_used_whole_).
    const std::size_t room = scratch_used_whole_ && 2 * length == max_length_ ? length : 2 * length;
    if (node.capacity < room) {
      node.points = MakeLargeBuffer<std::uint32_t>(room);
      node.capacity = room;
    }
    const LoadScale& k = side == 0 ? node_left_[log_length] : node_right_[log_length];
    // The product and the sum taken in the inverse's first pass.
    InverseTransformOfProductAndSum(level, prime_->roots, x, y, std::span(node.points.get(), length), k.high, k.low);
    node.length = length;
    return x;
  }
  PointwiseProduct(level, prime_->roots.prime, x, y);
  InverseTransform(level, prime_->roots, x);
  return x;
}

std::span<std::uint32_t> DirectProducts::TransformOperand(cpu::IsaLevel level, std::span<const std::uint64_t> words,
                                                          std::span<std::uint32_t> fallback, const LoadScale& scale,
                                                          SavedTransform& saved) const {
  const std::size_t length = fallback.size(), half = length / 2;
  if (!TakesSavedHalf(saved.length, length)) {
    Transform(level, *prime_, words, fallback, scale);
    return fallback;
  }
  const bool in_place = saved.capacity >= length;
  const std::span<std::uint32_t> x = in_place ? std::span(saved.points.get(), length) : fallback;
  if (!in_place) std::copy_n(saved.points.get(), half, x.begin());
  LoadWords(level, prime_->roots.prime, words, scale.high, scale.low, x.subspan(half, words.size()));
  std::fill(x.begin() + static_cast<std::ptrdiff_t>(half + words.size()), x.end(), 0);
  ForwardTransformUpperHalf(level, prime_->roots, x.subspan(half));
  return x;
}

}  // namespace solver
