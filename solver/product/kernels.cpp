/*
 * Builds one constant table of function pointers and thresholds per instruction-set level and
 * returns the one asked for. The portable table adapts plain functions with small lambdas, mostly
 * to fix their start index at 0. On x86-64, templates wrap the vector kernels in the same
 * signatures and send short transforms and leftover elements to the portable code. The tables
 * there are layered: fma copies avx2 and avx512 copies fma, each replacing only the entries it
 * names, so a change to a lower table reaches the ones above it. Elsewhere each table is the
 * portable one under another level's name.
 */
#include "solver/product/kernels.hpp"

#include <cstddef>

#include "solver/product/transform/column_rounds.hpp"
#include "solver/product/transform/ntt_kernels.hpp"
#include "solver/product/tree/combine.hpp"
#include "solver/product/tree/combine_kernels.hpp"
#include "solver/product/tree/leaves_kernels.hpp"

namespace solver {
namespace {

using namespace ntt_kernels;  // the transforms' own functions, for the tables

// The base table, complete except for the nullptr entries, which a caller must test before
// calling. Being constexpr, it is initialized at compile time and can be used during other
// objects' static initialization.
constexpr ProductKernels kPortable = {
    .level = cpu::IsaLevel::kPortable,
    .vector_length = 1,
    .forward = ForwardPortable,
    .forward_times = ForwardTimesPortable,
    .inverse = InversePortable,
    .inverse_of_product_and_sum =
        [](const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
           std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b) {
          // The sum needs a and b still in transformed form, so it is taken before the inverse
          // overwrites a.
          PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, 0);
          InversePortable(t, a);
        },
    .pointwise = PointwisePortable,
    .pointwise_and_sum = [](const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                            std::span<std::uint32_t> sum, std::uint32_t k_a,
                            std::uint32_t k_b) { PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, 0); },
    .load = [](const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
               std::span<std::uint32_t> out) { LoadPortable(prime, words, high, low, out, 0); },
    .digits = [](const MixedRadix& radix, std::uint32_t* rows, std::size_t stride,
                 std::size_t count) { DigitsPortable(radix, rows, stride, 0, count); },
    .value_residues =
        [](const MixedRadix& radix, const DigitWeights& weights, std::uint32_t* rows, std::size_t stride,
           std::size_t count) {
          // The order matters: the second call reads as digits what the first leaves in the rows.
          DigitsPortable(radix, rows, stride, 0, count);
          ResiduesPortable(weights, rows, stride, 0, count);
        },
    .forward_rounds =
        [](std::uint32_t q, const ColumnTwiddle* twiddles, std::uint32_t* x, std::size_t rows, std::size_t width,
           std::size_t stride,
           std::size_t filled) { column_rounds::ForwardRounds(q, twiddles, x, rows, width, stride, filled); },
    .inverse_rounds =
        [](std::uint32_t q, const ColumnTwiddle* inverse_twiddles, std::uint32_t* x, std::size_t rows,
           std::size_t width, std::size_t stride,
           std::size_t needed) { column_rounds::InverseRounds(q, inverse_twiddles, x, rows, width, stride, needed); },
    .combine_row =
        [](std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
           const std::uint32_t* product, std::uint32_t p) {
          // The lambda widens each 32-bit residue to the 64-bit word Combine is given, and the
          // modulus constants for p are made anew on each call.
          Combine(
              {s, n}, a, [product](std::size_t i) -> std::uint64_t { return product[i]; }, MakeWordModulus(p), first,
              last);
        },
    .combine_digits = nullptr,
    .combine_digit_pairs = nullptr,
    .combine_residues = nullptr,
    .narrow_leaves = nullptr,
    .double_lane_leaves = nullptr,
    .min_sizes = kProductMinSizesPortable,
};

#if defined(__x86_64__)
// A vector level's transform entry points (ntt_kernels.hpp) in the table's signatures:
// the views filled here, transforms shorter than kMin and the values past those the
// vector form did left to the portable forms.
template <std::size_t kMin, auto kForward>
void Forward(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block) {
  // kMin is the constant the level's table also gives as vector_length, and the two must stay
  // equal for callers to know which lengths run in vectors. A length of exactly kMin already takes
  // the vector form.
  if (x.size() < kMin) return ForwardPortable(t, x, first_block);
  kForward(ViewOf(t), x.data(), x.size(), first_block);
}
template <std::size_t kMin, auto kForwardTimes>
void ForwardTimes(const NttRoots& t, std::span<std::uint32_t> x, std::size_t first_block,
                  std::span<const std::uint32_t> times) {
  if (x.size() < kMin) return ForwardTimesPortable(t, x, first_block, times);
  // The kernel gets times as a bare pointer with no length of its own, so times must hold as many
  // elements as x.
  kForwardTimes(ViewOf(t), x.data(), x.size(), first_block, times.data());
}
template <std::size_t kMin, auto kInverse>
void Inverse(const NttRoots& t, std::span<std::uint32_t> x) {
  // The threshold must match Forward's at the same level if both directions of a transform are to
  // take the same kind of kernel.
  if (x.size() < kMin) return InversePortable(t, x);
  kInverse(ViewOf(t), x.data(), x.size());
}
template <std::size_t kMin, auto kInverseOfProductAndSum>
void InverseOfProductAndSum(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                            std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b) {
  // Short inputs take the same two steps as the portable table's entry, product and sum first and
  // then the inverse of a. The vector kernel does both in one call, with a.size() standing for the
  // length of b and sum too.
  if (a.size() < kMin) {
    PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, 0);
    return InversePortable(t, a);
  }
  kInverseOfProductAndSum(ViewOf(t), a.data(), b.data(), sum.data(), a.size(), k_a, k_b);
}
template <auto kPointwise>
void Pointwise(const NttPrime& prime, std::span<std::uint32_t> a, std::span<const std::uint32_t> b) {
  // The kernel returns how many leading elements it has done, and the portable form finishes the
  // rest. If it returned 16 for 19 elements, the subspans would start at 16 and hold 3; when it
  // does them all they are empty. b must be at least as long as a, since only a's size is passed.
  const std::size_t i = kPointwise(prime, a.data(), b.data(), a.size());
  PointwisePortable(prime, a.subspan(i), b.subspan(i));
}
template <auto kPointwiseAndSum>
void PointwiseAndSum(const NttRoots& t, std::span<std::uint32_t> a, std::span<const std::uint32_t> b,
                     std::span<std::uint32_t> sum, std::uint32_t k_a, std::uint32_t k_b) {
  const std::size_t i = kPointwiseAndSum(ViewOf(t), a.data(), b.data(), sum.data(), a.size(), k_a, k_b);
  // Unlike Pointwise, this passes the spans whole with i as the start index, so positions keep
  // their meaning relative to the full transform.
  PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, i);
}
template <auto kLoad>
void Load(const NttPrime& prime, std::span<const std::uint64_t> words, std::uint32_t high, std::uint32_t low,
          std::span<std::uint32_t> out) {
  // The vector kernel runs while the arguments are evaluated, before LoadPortable starts, and its
  // return value is the index where LoadPortable takes over.
  LoadPortable(prime, words, high, low, out, kLoad(prime, words.data(), words.size(), high, low, out.data()));
}
template <auto kDigits>
void Digits(const MixedRadix& radix, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  // No index comes back and no portable call follows, so kDigits must handle every count itself,
  // including one that is not a multiple of its lanes. The temporary view lives until the call
  // returns.
  kDigits(ViewOf(radix), rows, stride, count);
}
template <auto kValueResidues>
void ValueResidues(const MixedRadix& radix, const DigitWeights& weights, std::uint32_t* rows, std::size_t stride,
                   std::size_t count) {
  // Both views are built from their own structs, so weights must have been made from this same
  // radix: the kernel is given no other check that their prime counts agree.
  kValueResidues(ViewOf(radix), ViewOf(weights), rows, stride, count);
}

// AVX2 alone: its transforms, node step, 32-bit-lane leaves and rounds; the forms that
// need FMA are left to the portable code.
constexpr ProductKernels kAvx2 = {
    .level = cpu::IsaLevel::kAvx2,
    .vector_length = kAvx2MinLength,
    .forward = Forward<kAvx2MinLength, ForwardAvx2>,
    .forward_times = ForwardTimes<kAvx2MinLength, ForwardTimesAvx2>,
    .inverse = Inverse<kAvx2MinLength, InverseAvx2>,
    .inverse_of_product_and_sum = InverseOfProductAndSum<kAvx2MinLength, InverseOfProductAndSumAvx2>,
    .pointwise = Pointwise<PointwiseAvx2>,
    .pointwise_and_sum = PointwiseAndSum<PointwiseAndSumAvx2>,
    .load = Load<LoadAvx2>,
    .digits = Digits<DigitsAvx2>,
    .value_residues = ValueResidues<ValueResiduesAvx2>,
    .forward_rounds = avx2::ForwardRoundsAvx2,
    .inverse_rounds = avx2::InverseRoundsAvx2,
    .combine_row = avx2::CombineRowAvx2,
    .combine_digits = nullptr,
    .combine_digit_pairs = avx2::CombineDigitPairsAvx2,
    .combine_residues = nullptr,
    .narrow_leaves = avx2::NarrowLeavesAvx2,
    .double_lane_leaves = nullptr,
    .min_sizes = kProductMinSizesAvx2,
};

// Takes the table by value, so kAvx2 itself is unchanged. Entries not assigned here, such as the
// transforms, narrow_leaves and combine_digit_pairs, stay those of the table passed in.
constexpr ProductKernels WithFma(ProductKernels table) {
  table.level = cpu::IsaLevel::kFma;
  table.combine_digits = fma::CombineDigitsFma;
  table.double_lane_leaves = fma::DoubleLaneLeavesFma;
  table.combine_residues = fma::CombineResiduesFma;
  table.min_sizes = kProductMinSizesFma;
  return table;
}
constexpr ProductKernels kFma = WithFma(kAvx2);

// Applied to kFma, it leaves combine_row, combine_digits and combine_digit_pairs as inherited. A
// new field in ProductKernels is likewise inherited silently unless it is assigned here.
constexpr ProductKernels WithAvx512(ProductKernels table) {
  table.level = cpu::IsaLevel::kAvx512;
  // Changes together with the four transform wrappers below, which are instantiated with the same
  // minimum length.
  table.vector_length = kAvx512MinLength;
  table.forward = Forward<kAvx512MinLength, ForwardAvx512>;
  table.forward_times = ForwardTimes<kAvx512MinLength, ForwardTimesAvx512>;
  table.inverse = Inverse<kAvx512MinLength, InverseAvx512>;
  table.inverse_of_product_and_sum = InverseOfProductAndSum<kAvx512MinLength, InverseOfProductAndSumAvx512>;
  table.pointwise = Pointwise<PointwiseAvx512>;
  table.pointwise_and_sum = PointwiseAndSum<PointwiseAndSumAvx512>;
  table.load = Load<LoadAvx512>;
  table.digits = Digits<DigitsAvx512>;
  table.value_residues = ValueResidues<ValueResiduesAvx512>;
  table.narrow_leaves = avx512::NarrowLeavesAvx512;
  table.double_lane_leaves = avx512::DoubleLaneLeavesAvx512;
  table.forward_rounds = avx512::ForwardRoundsAvx512;
  table.inverse_rounds = avx512::InverseRoundsAvx512;
  table.combine_residues = avx512::CombineResiduesAvx512;
  table.min_sizes = kProductMinSizesAvx512;
  return table;
}
constexpr ProductKernels kAvx512 = WithAvx512(kFma);
#else
// Named, never run: off x86-64 no level but the portable one is supported. Their tables
// hold the portable functions.
constexpr ProductKernels NeverRun(cpu::IsaLevel level) {
  ProductKernels table = kPortable;
  // Only the label differs from kPortable, so vector_length stays 1 and the thresholds stay the
  // portable ones.
  table.level = level;
  return table;
}
constexpr ProductKernels kAvx2 = NeverRun(cpu::IsaLevel::kAvx2);
constexpr ProductKernels kFma = NeverRun(cpu::IsaLevel::kFma);
constexpr ProductKernels kAvx512 = NeverRun(cpu::IsaLevel::kAvx512);
#endif

// In the order of cpu::IsaLevel.
constexpr const ProductKernels* kTables[] = {&kPortable, &kAvx2, &kFma, &kAvx512};
// Catches a level added without a table, but compares only the counts: two tables swapped in the
// list would still compile.
static_assert(std::size(kTables) == std::size(cpu::kIsaLevels));

}  // namespace

// The enumerator's value is the index, so level must be one of the listed levels. The reference is
// to a constant with static storage and stays valid for the whole run.
const ProductKernels& ProductKernelsOf(cpu::IsaLevel level) { return *kTables[static_cast<std::size_t>(level)]; }

}  // namespace solver
