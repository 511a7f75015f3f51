#include "solver/product/leaves.hpp"

#include "solver/cpu/features.hpp"
#include "solver/product/leaves_kernels.hpp"
#include "solver/product/word_modulus.hpp"

namespace solver {
namespace {

using U = unsigned __int128;

// The sums of e with e[0, i) in the form of mul_add, for which mul_add(x, y, c) is the
// form of x y + c mod p (x < p as read, y and c in the form) and `one` is the form of 1;
// e[i] is the next value as read.
template <typename MulAdd>
void LeafWith(std::span<std::uint64_t> e, std::uint64_t one, MulAdd mul_add) {
  for (std::size_t i = 1; i < e.size(); ++i) {
    const std::uint64_t x = e[i];
    e[i] = mul_add(x, e[i - 1], 0);
    for (std::size_t k = i - 1; k >= 1; --k) e[k] = mul_add(x, e[k - 1], e[k]);
    e[0] = mul_add(x, one, e[0]);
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
      return LeafWith(e, 1, [this](std::uint64_t x, std::uint64_t y, std::uint64_t c) { return RemWord(x * y + c, narrow_); });
    }
    // Otherwise the sums are kept times 2^shift, residues modulo d = p 2^shift, which
    // saves RemWide's shifts: x (2^shift y) + 2^shift c < p d + d <= d 2^64.
    const int shift = wide_.shift;
    e[0] <<= shift;
    LeafWith(e, std::uint64_t{1} << shift, [this](std::uint64_t x, std::uint64_t y, std::uint64_t c) {
      return RemNormalized(static_cast<U>(x) * y + c, wide_);
    });
    for (std::uint64_t& v : e) v >>= shift;
  }

 private:
  NarrowModulus narrow_;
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
  std::size_t done = 0;
#if defined(__x86_64__)
  // A vector form takes its leaves in whole groups of its lanes.
  const LeafForm form = FormOf(kernel, p);
  if (form == LeafForm::kNarrowLanes && length == kVectorLeafSize) {
    done = values.size() / (8 * length) * (8 * length);
    if (done > 0) leaves_kernels::LeafSumsAvx2(values.first(done), MontgomeryOf(p));
  }
  if (form == LeafForm::kDoubleLanes && length == kWideLeafSize) {
    done = values.size() / (4 * length) * (4 * length);
    if (done > 0) leaves_kernels::WideLeafSumsFma(values.first(done), p);
  }
#else
  static_cast<void>(kernel);
#endif
  const PlainLeaves plain(p);
  for (std::size_t i = done; i < values.size(); i += length) plain(values.subspan(i, length));
}

}  // namespace solver
