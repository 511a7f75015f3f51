// The leaves eight at a time with 32-bit lanes (AVX2), one leaf per lane
// (solver/product/tree/leaf_lanes_avx2.hpp); the avx2 and fma tables' narrow_leaves
// (solver/product/kernels.hpp).
#include <immintrin.h>

#include <cstddef>

#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/transform/montgomery_lanes_avx2.hpp"
#include "solver/product/tree/leaf_lanes_avx2.hpp"
#include "solver/product/tree/leaves_kernels.hpp"

namespace solver::avx2 {
namespace {

using montgomery_lanes::Avx2;
using Lanes = montgomery_lanes::Lanes<Avx2>;
using Twiddle = montgomery_lanes::Twiddle<Avx2>;

// The eight leaves of kVectorLeafSize words from `leaves` on, in place, r2 the Twiddle
// of 2^64 mod p; kLazy requires 4p < 2^32.
template <bool kLazy>
void EightLeaves(std::uint64_t* leaves, const Twiddle& r2, const Lanes& l) {
  __m256i x[kVectorLeafSize];
  leaf_lanes::Gather(leaves, x);
  leaf_lanes::SumsInLanes<Avx2, kLazy>(x, r2, l);
  leaf_lanes::Scatter(x, leaves);
}

}  // namespace

void NarrowLeavesAvx2(std::uint64_t* values, std::size_t count, const LeafModulus& m) {
  const Lanes l = montgomery_lanes::LanesOf<Avx2>(m.q, m.q_inv_neg);
  const Twiddle r2 = montgomery_lanes::Broadcast<Avx2>(m.r2);
  const bool lazy = m.q < (std::uint32_t{1} << 30);
  for (std::size_t i = 0; i < count; i += 8 * kVectorLeafSize)
    lazy ? EightLeaves<true>(values + i, r2, l) : EightLeaves<false>(values + i, r2, l);
}

}  // namespace solver::avx2
