#pragma once
// Garner's digits (solver/product/crt/garner.hpp) in vectors of 32-bit lanes, written once
// over montgomery_lanes.hpp's lane traits for the AVX2 and AVX-512 levels (ntt_avx2.cpp,
// ntt_avx512.cpp) and the tests' emulated lanes. Besides the traits' common operations
// they take LoadFirst(p, n) and StoreFirst(p, n, v): the first n < kLanes words at p,
// zeros above, and v's first n lanes stored there, neither touching any word past them.
// Everything here has internal linkage, as the templates it builds on have.

#include <cstddef>
#include <cstdint>

#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/transform/ntt_kernels.hpp"

namespace solver::garner_lanes {
namespace {

// The K rows' values i ... i + lanes - 1 as MixedRadixDigits takes them, 1 <= K <= 6: each
// vector's residues loaded once and its digits made in registers (HornerStep, DigitOf,
// by Shoup's products), kVectors vectors at once, so that the products of one's Horner
// chain overlap another's, where one alone leaves the chain's latency exposed. Then
// finish(x, v, i + v kLanes, lanes) for each vector v with x[v][j] = d_j, which stores
// what the caller keeps. lanes = kVectors kLanes, or fewer for kVectors = 1 only, the
// lanes past them loaded as zeros and never stored.
template <typename V, std::size_t K, std::size_t kVectors, typename Finish>
inline void DigitsAt(const ntt_kernels::MixedRadixView& radix, const std::uint32_t* rows, std::size_t stride,
                     std::size_t i, std::size_t lanes, Finish& finish) {
  using montgomery_lanes::PairAt;
  constexpr std::size_t kLanes = V::kLanes;
  const bool full = lanes == kVectors * kLanes;
  typename V::Vec x[kVectors][K];  // r_j on loading, d_j once made
  for (std::size_t v = 0; v < kVectors; ++v)
    for (std::size_t j = 0; j < K; ++j) {
      const std::uint32_t* r = rows + j * stride + i + kLanes * v;
      x[v][j] = full ? V::Load(r) : V::LoadFirst(r, lanes);
    }
  for (std::size_t j = 1; j < K; ++j) {
    const montgomery_lanes::Lanes<V> l = montgomery_lanes::LanesOf<V>(radix.primes[j]);
    for (std::size_t v = 0; v < kVectors; ++v) {
      typename V::Vec sum = x[v][j - 1];
      for (std::size_t t = j - 1; t-- > 0;)
        sum = montgomery_lanes::HornerStep(sum, PairAt<V>(radix.radix_shoup, j * K + t), x[v][t], l);
      x[v][j] = montgomery_lanes::DigitOf(x[v][j], sum, PairAt<V>(radix.scale_shoup, j), l);
    }
  }
  for (std::size_t v = 0; v < kVectors; ++v) finish(x[v], i + kLanes * v, full ? kLanes : lanes);
}

// DigitsAt over all count values, two vectors at a time, then one, then the last few.
template <typename V, std::size_t K, typename Finish>
inline void ForEachDigits(const ntt_kernels::MixedRadixView& radix, const std::uint32_t* rows, std::size_t stride,
                          std::size_t count, Finish finish) {
  constexpr std::size_t kLanes = V::kLanes;
  std::size_t i = 0;
  for (; i + 2 * kLanes <= count; i += 2 * kLanes) DigitsAt<V, K, 2>(radix, rows, stride, i, 2 * kLanes, finish);
  for (; i + kLanes <= count; i += kLanes) DigitsAt<V, K, 1>(radix, rows, stride, i, kLanes, finish);
  if (i < count) DigitsAt<V, K, 1>(radix, rows, stride, i, count - i, finish);
}

// Stores the first `lanes` of v at p, lanes <= kLanes.
template <typename V>
inline void StoreLanes(std::uint32_t* p, std::size_t lanes, typename V::Vec v) {
  if (lanes == V::kLanes) return V::Store(p, v);
  V::StoreFirst(p, lanes, v);
}

// MixedRadixDigits for K = radix.k primes, 1 <= K <= 6: rows j >= 1 get the digits (d_0 = r_0).
template <typename V, std::size_t K>
inline void Digits(const ntt_kernels::MixedRadixView& radix, std::uint32_t* rows, std::size_t stride,
                   std::size_t count) {
  if constexpr (K > 1)
    ForEachDigits<V, K>(radix, rows, stride, count,
                        [rows, stride](const typename V::Vec* d, std::size_t i, std::size_t lanes) {
                          for (std::size_t j = 1; j < K; ++j) StoreLanes<V>(rows + j * stride + i, lanes, d[j]);
                        });
}

// The residue modulo m of the value of K digits d[0, K), as ResiduesPortable sums them:
// MontMul(d_t, weight[t]) modulo m.
template <typename V, std::size_t K>
class DigitSum {
 public:
  explicit DigitSum(const ntt_kernels::DigitWeightsView& weights)
      : m_(montgomery_lanes::LanesOf<V>(weights.m, weights.q_inv_neg)) {
    for (std::size_t t = 0; t < K; ++t) weight_[t] = montgomery_lanes::Broadcast<V>(weights.weight[t]);
  }
  typename V::Vec operator()(const typename V::Vec* d) const {
    using montgomery_lanes::MulLazy;
    using montgomery_lanes::Reduce;
    typename V::Vec sum = Reduce(MulLazy(d[0], weight_[0], m_), m_);
    for (std::size_t t = 1; t < K; ++t) sum = montgomery_lanes::Add(sum, Reduce(MulLazy(d[t], weight_[t], m_), m_), m_);
    return sum;
  }

 private:
  montgomery_lanes::Lanes<V> m_;
  montgomery_lanes::Twiddle<V> weight_[K];
};

// ValueResidues for K = radix.k = weights.k primes, 1 <= K <= 6, in one pass: each
// value's digits made in registers as Digits makes them and at once summed (DigitSum),
// so that only the first row is written and no row of digits read back. For AVX-512's
// 32 registers: with AVX2's 16 it took 1.04-1.08 times as long as TwoPassValueResidues.
template <typename V, std::size_t K>
inline void ValueResidues(const ntt_kernels::MixedRadixView& radix, const ntt_kernels::DigitWeightsView& weights,
                          std::uint32_t* rows, std::size_t stride, std::size_t count) {
  const DigitSum<V, K> sum(weights);
  ForEachDigits<V, K>(radix, rows, stride, count, [&](const typename V::Vec* d, std::size_t i, std::size_t lanes) {
    StoreLanes<V>(rows + i, lanes, sum(d));
  });
}

// ValueResidues in two passes: Digits, then DigitSum of each value's digits loaded back.
template <typename V, std::size_t K>
inline void TwoPassValueResidues(const ntt_kernels::MixedRadixView& radix, const ntt_kernels::DigitWeightsView& weights,
                                 std::uint32_t* rows, std::size_t stride, std::size_t count) {
  Digits<V, K>(radix, rows, stride, count);
  const DigitSum<V, K> sum(weights);
  for (std::size_t i = 0; i < count; i += V::kLanes) {
    const std::size_t lanes = count - i < V::kLanes ? count - i : V::kLanes;
    typename V::Vec d[K];
    for (std::size_t t = 0; t < K; ++t)
      d[t] = lanes == V::kLanes ? V::Load(rows + t * stride + i) : V::LoadFirst(rows + t * stride + i, lanes);
    StoreLanes<V>(rows + i, lanes, sum(d));
  }
}

}  // namespace
}  // namespace solver::garner_lanes
