#include "solver/product/tree/leaves.hpp"

#include <algorithm>
#include <array>

#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/kernels.hpp"
#include "solver/product/modulus_class.hpp"

namespace solver {
namespace {

using U = unsigned __int128;

// The sums of e with e[0, i), e[i] the next value as read: mul_add(f, y, c) is
// x y + c mod p for f = factor(x), x < p, and y, c < p, or, for a lazy mul_add, a
// residue of it in [0, 2p) for y, c < 2p (the sums left in [0, 2p)).
template <typename Factor, typename MulAdd>
void LeafWith(std::span<std::uint64_t> e, Factor factor, MulAdd mul_add) {
  for (std::size_t i = 1; i < e.size(); ++i) {
    const auto x = factor(e[i]);
    e[i] = mul_add(x, e[i - 1], 0);
    for (std::size_t k = i - 1; k >= 1; --k) e[k] = mul_add(x, e[k - 1], e[k]);
    e[0] = mul_add(x, 1, e[0]);
  }
}

// PlainLeafSums with p's moduli found once for many leaves.
class PlainLeaves {
 public:
  explicit PlainLeaves(std::uint64_t p) : narrow_(MakeBarrett(p)), wide_(MakeWordModulus(p)) {}

  void operator()(std::span<std::uint64_t> e) const {
    if (e.empty()) return;
    // For p < 2^32, x e + c <= (2^32 - 1)^2 + 2^32 - 2 < 2^64.
    if (narrow_.magnitude < (std::uint64_t{1} << 32)) {
      return LeafWith(
          e, [](std::uint64_t x) { return x; },
          [this](std::uint64_t x, std::uint64_t y, std::uint64_t c) { return RemWord(x * y + c, narrow_); });
    }
    // Otherwise by Shoup's products with the value folded in, found once for its i
    // products, each in [0, 2p) for any word. Below 2^62 the sums are kept in [0, 2p):
    // a product plus a sum is below 4p < 2^64, brought below 2p by one subtraction
    // (one step fewer than reducing both), and each sum below p at the end.
    const std::uint64_t p = narrow_.magnitude;
    if (p < (std::uint64_t{1} << 62)) {
      const std::uint64_t twice = 2 * p;
      LeafWith(
          e, [this](std::uint64_t x) { return MakeShoupFactor(x, wide_); },
          [p, twice](const ShoupFactor& x, std::uint64_t y, std::uint64_t c) {
            const std::uint64_t sum = MulShoupLazy(y, x, p) + c;
            return sum >= twice ? sum - twice : sum;
          });
      for (std::uint64_t& v : e) v = v >= p ? v - p : v;
      return;
    }
    // From 2^62 each product is brought below p before its sum with c, <= 2p - 2 < 2^64.
    LeafWith(
        e, [this](std::uint64_t x) { return MakeShoupFactor(x, wide_); },
        [p](const ShoupFactor& x, std::uint64_t y, std::uint64_t c) {
          std::uint64_t product = MulShoupLazy(y, x, p);
          if (product >= p) product -= p;
          const std::uint64_t sum = product + c;
          return sum >= p ? sum - p : sum;
        });
  }

 private:
  Barrett narrow_;
  WordModulus wide_;
};

// Which form takes the leaves of level and p (LeafSize).
enum class LeafForm { kPlain, kNarrowLanes, kDoubleLanes };

LeafForm FormOf(const ProductKernels& k, std::uint64_t p) {
  if (k.narrow_leaves != nullptr && FitsNarrowLanes(p)) return LeafForm::kNarrowLanes;
  if (k.double_lane_leaves != nullptr && FitsDoubleLanes(p)) return LeafForm::kDoubleLanes;
  return LeafForm::kPlain;
}

// Montgomery's constants of odd p < 2^31.
LeafModulus MontgomeryOf(std::uint64_t p) {
  const auto q = static_cast<std::uint32_t>(p);
  return {q, NegatedInverse(q), static_cast<std::uint32_t>((U{1} << 64) % p)};
}

// LeafSums by a vector form that takes groups of kLanes leaves of kVectorLeafSize
// values (form(group, words)), for leaves of length <= kVectorLeafSize: whole groups
// where the leaves are full; the rest, fewer leaves or shorter ones, kLanes at a time
// in a group padded with zeros, as a zero folded in leaves the sums as they are, so a
// leaf's first `length` sums are its own.
template <std::size_t kLanes, typename Form>
void InGroups(std::span<std::uint64_t> values, std::size_t length, Form form) {
  constexpr std::size_t size = kVectorLeafSize, group = kLanes * size;
  std::size_t done = 0;
  if (length == size) {
    done = values.size() / group * group;
    if (done > 0) form(values.data(), done);
  }
  std::array<std::uint64_t, group> padded;
  while (done < values.size()) {
    const std::size_t leaves = std::min(kLanes, (values.size() - done) / length);
    padded.fill(0);
    for (std::size_t j = 0; j < leaves; ++j)
      std::copy_n(values.begin() + done + j * length, length, padded.begin() + j * size);
    form(padded.data(), group);
    for (std::size_t j = 0; j < leaves; ++j)
      std::copy_n(padded.begin() + j * size, length, values.begin() + done + j * length);
    done += leaves * length;
  }
}

}  // namespace

void PlainLeafSums(std::span<std::uint64_t> values, std::uint64_t p) { PlainLeaves{p}(values); }

std::size_t LeafSize(cpu::IsaLevel level, std::uint64_t p) {
  return FormOf(ProductKernelsOf(level), p) == LeafForm::kPlain ? kLeafSize : kVectorLeafSize;
}

void LeafSums(cpu::IsaLevel level, std::span<std::uint64_t> values, std::size_t length, std::uint64_t p) {
  const ProductKernels& k = ProductKernelsOf(level);
  if (length <= kVectorLeafSize) {
    switch (FormOf(k, p)) {
      case LeafForm::kNarrowLanes: {
        const LeafModulus m = MontgomeryOf(p);
        return InGroups<8>(values, length,
                           [&](std::uint64_t* group, std::size_t count) { k.narrow_leaves(group, count, m); });
      }
      case LeafForm::kDoubleLanes:
        return InGroups<4>(values, length,
                           [&](std::uint64_t* group, std::size_t count) { k.double_lane_leaves(group, count, p); });
      case LeafForm::kPlain: break;
    }
  }
  const PlainLeaves plain(p);
  for (std::size_t i = 0; i < values.size(); i += length) plain(values.subspan(i, length));
}

}  // namespace solver
