#include "solver/product/leaves.hpp"

#include <algorithm>
#include <array>

#include "solver/cpu/features.hpp"
#include "solver/product/leaves_kernels.hpp"
#include "solver/product/word_modulus.hpp"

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

#if defined(__x86_64__)
// Which form takes the leaves of kernel and p (LeafSize).
enum class LeafForm { kPlain, kNarrowLanes, kDoubleLanes };

LeafForm FormOf(NttKernel kernel, std::uint64_t p) {
  if (kernel == NttKernel::kPortable) return LeafForm::kPlain;
  if (p % 2 == 1 && p < (std::uint64_t{1} << 31)) return LeafForm::kNarrowLanes;
  if (p < (std::uint64_t{1} << 50) && cpu::CpuHas(cpu::kAvx2 | cpu::kFma)) return LeafForm::kDoubleLanes;
  return LeafForm::kPlain;
}

// Montgomery's constants of odd p < 2^31.
leaves_kernels::LeafModulus MontgomeryOf(std::uint64_t p) {
  const auto q = static_cast<std::uint32_t>(p);
  return {q, NegatedInverse(q), static_cast<std::uint32_t>((U{1} << 64) % p)};
}

// LeafSums by a vector form that takes groups of kLanes leaves of kSize values
// (form(group)), for leaves of length <= kSize: whole groups where the leaves are full;
// the rest, fewer leaves or shorter ones, kLanes at a time in a group padded with
// zeros, as a zero folded in leaves the sums as they are, so a leaf's first `length`
// sums are its own.
template <std::size_t kLanes, std::size_t kSize, typename Form>
void InGroups(std::span<std::uint64_t> values, std::size_t length, Form form) {
  constexpr std::size_t group = kLanes * kSize;
  std::size_t done = 0;
  if (length == kSize) {
    done = values.size() / group * group;
    if (done > 0) form(values.first(done));
  }
  std::array<std::uint64_t, group> padded;
  while (done < values.size()) {
    const std::size_t leaves = std::min(kLanes, (values.size() - done) / length);
    padded.fill(0);
    for (std::size_t j = 0; j < leaves; ++j)
      std::copy_n(values.begin() + done + j * length, length, padded.begin() + j * kSize);
    form(std::span(padded));
    for (std::size_t j = 0; j < leaves; ++j)
      std::copy_n(padded.begin() + j * kSize, length, values.begin() + done + j * length);
    done += leaves * length;
  }
}
#endif

}  // namespace

void PlainLeafSums(std::span<std::uint64_t> values, std::uint64_t p) { PlainLeaves{p}(values); }

std::size_t LeafSize(NttKernel kernel, std::uint64_t p) {
#if defined(__x86_64__)
  switch (FormOf(kernel, p)) {
    case LeafForm::kNarrowLanes: return kVectorLeafSize;
    case LeafForm::kDoubleLanes: return kWideLeafSize;
    case LeafForm::kPlain: break;
  }
#else
  (void)kernel;
  (void)p;
#endif
  return kLeafSize;
}

void LeafSums(NttKernel kernel, std::span<std::uint64_t> values, std::size_t length, std::uint64_t p) {
#if defined(__x86_64__)
  const LeafForm form = FormOf(kernel, p);
  if (form == LeafForm::kNarrowLanes && length <= kVectorLeafSize) {
    const leaves_kernels::LeafModulus m = MontgomeryOf(p);
    return InGroups<8, kVectorLeafSize>(values, length,
                                        [&m](std::span<std::uint64_t> group) { leaves_kernels::LeafSumsAvx2(group, m); });
  }
  if (form == LeafForm::kDoubleLanes && length <= kWideLeafSize)
    return InGroups<4, kWideLeafSize>(values, length,
                                      [p](std::span<std::uint64_t> group) { leaves_kernels::WideLeafSumsFma(group, p); });
#else
  static_cast<void>(kernel);
#endif
  const PlainLeaves plain(p);
  for (std::size_t i = 0; i < values.size(); i += length) plain(values.subspan(i, length));
}

}  // namespace solver
