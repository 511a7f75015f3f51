#include "solver/product/leaves.hpp"

#include <algorithm>
#include <array>

#include "solver/product/leaves_kernels.hpp"
#include "solver/product/word_modulus.hpp"

namespace solver {
namespace {

using U = unsigned __int128;

// The sums of e with e[0, i), e[i] the next value as read: mul_add(f, y, c) is
// x y + c mod p for f = factor(x), x < p, and y, c < p.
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
  explicit PlainLeaves(std::uint64_t p) : narrow_(MakeNarrowModulus(p)), wide_(MakeWordModulus(p)) {}

  void operator()(std::span<std::uint64_t> e) const {
    if (e.empty()) return;
    // For p < 2^32, x e + c <= (2^32 - 1)^2 + 2^32 - 2 < 2^64.
    if (narrow_.p < (std::uint64_t{1} << 32)) {
      return LeafWith(
          e, [](std::uint64_t x) { return x; },
          [this](std::uint64_t x, std::uint64_t y, std::uint64_t c) { return RemWord(x * y + c, narrow_); });
    }
    // Otherwise by Shoup's products with the value folded in, found once for its i
    // products: each in [0, 2p), brought below p before its sum with c, <= 2p - 2 < 2^64.
    const std::uint64_t p = narrow_.p;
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
  NarrowModulus narrow_;
  WordModulus wide_;
};

#if defined(__x86_64__)
// Montgomery's constants of odd p < 2^31: 1 / p mod 2^32 by Newton's iteration, each
// step doubling the bits of an inverse (p p = 1 mod 8: three bits to start).
leaves_kernels::LeafModulus MontgomeryOf(std::uint64_t p) {
  const auto q = static_cast<std::uint32_t>(p);
  std::uint32_t inverse = q;
  for (int i = 0; i < 4; ++i) inverse *= 2 - q * inverse;
  return {q, inverse, static_cast<std::uint32_t>((U{1} << 64) % p)};
}
#endif

}  // namespace

void PlainLeafSums(std::span<std::uint64_t> values, std::uint64_t p) { PlainLeaves{p}(values); }

std::size_t LeafSize(NttKernel kernel, std::uint64_t p) {
#if defined(__x86_64__)
  if (kernel != NttKernel::kPortable && p % 2 == 1 && p < (std::uint64_t{1} << 31)) return kVectorLeafSize;
#else
  (void)kernel;
  (void)p;
#endif
  return kLeafSize;
}

void LeafSums(NttKernel kernel, std::span<std::uint64_t> values, std::size_t length, std::uint64_t p) {
#if defined(__x86_64__)
  if (length <= kVectorLeafSize && LeafSize(kernel, p) == kVectorLeafSize) {
    constexpr std::size_t group = 8 * kVectorLeafSize;
    const leaves_kernels::LeafModulus m = MontgomeryOf(p);
    std::size_t done = 0;
    if (length == kVectorLeafSize) {
      done = values.size() / group * group;
      if (done > 0) leaves_kernels::LeafSumsAvx2(values.first(done), m);
    }
    // The rest, fewer than eight leaves or leaves shorter than the vector form's, eight
    // at a time in a group of full leaves padded with zeros: a zero folded in leaves
    // the sums as they are, so a leaf's first `length` sums are its own.
    std::array<std::uint64_t, group> padded;
    while (done < values.size()) {
      const std::size_t leaves = std::min<std::size_t>(8, (values.size() - done) / length);
      padded.fill(0);
      for (std::size_t j = 0; j < leaves; ++j)
        std::copy_n(values.begin() + done + j * length, length, padded.begin() + j * kVectorLeafSize);
      leaves_kernels::LeafSumsAvx2(padded, m);
      for (std::size_t j = 0; j < leaves; ++j)
        std::copy_n(padded.begin() + j * kVectorLeafSize, length, values.begin() + done + j * length);
      done += leaves * length;
    }
    return;
  }
#else
  static_cast<void>(kernel);
#endif
  const PlainLeaves plain(p);
  for (std::size_t i = 0; i < values.size(); i += length) plain(values.subspan(i, length));
}

}  // namespace solver
