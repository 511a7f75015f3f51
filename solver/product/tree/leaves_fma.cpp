// The leaves four at a time in double lanes with FMA (solver/product/arithmetic/double_lanes_fma.hpp),
// one leaf per lane, for the moduli 2 <= p < 2^50 that the 32-bit lanes do not take;
// the fma table's double_lane_leaves (solver/product/kernels.hpp; the avx512 table's,
// eight at a time, is in leaves_avx512.cpp).
//
// The sums are kept as signed residues, integers of (-p, p): MulAdd takes x e + c to such
// a residue in eight instructions, with no correction of its sign, and each sum is
// brought to [0, p) once, at the end.
//
// A group's 4 x kVectorLeafSize words are transposed into kVectorLeafSize vectors, the i-th
// holding value i of each leaf: each chunk of four words of the four leaves is a 4 x 4
// matrix of 64-bit words, whose transpose holds one value of the four leaves in lane
// order. The sums go back by the same transpose.
#include <immintrin.h>

#include <cstddef>

#include "solver/product/arithmetic/double_lanes_fma.hpp"
#include "solver/product/arithmetic/word_lanes_avx2.hpp"
#include "solver/product/tree/leaves_kernels.hpp"

namespace solver::fma {
namespace {

using word_lanes::Load;
using word_lanes::Store;
using word_lanes::Transpose;

// a b + c - q p in (-p, p) for integers |a|, |b|, |c| <= p - 1, 2 <= p < 2^50, q an
// integer.
//
// With u = 2^-53 and T = a b + c: |T| <= (p - 1)^2 + p - 1 < p^2. h = fl(a b) and
// l = a b - h (exact by FMA, |l| <= u (p - 1)^2 < p / 8) are integers, as in MulModCentred.
// t = fl(fl(h + c) fl(1 / p)) = (T - l)(1 + th) / p with |th| <= (1 + u)^3 - 1, and
// |T - l| < p^2, so |t - T / p| <= u p (4 + 3u + u^2) <= (1/2 - 2^-51)(1 + 2^-53) < 1/2:
// q = rint(t) is within 1 of T / p and |T - q p| < p. h - q p, below p + p / 8 + p in
// magnitude, is exact in one FMA; adding l gives T - c - q p, below 2p, and adding c
// gives T - q p: integers below 2^52, each sum exact.
inline __m256d MulAdd(__m256d a, __m256d b, __m256d c, const Lanes& l) {
  const __m256d h = _mm256_mul_pd(a, b);
  const __m256d low = _mm256_fmsub_pd(a, b, h);
  const __m256d t = _mm256_mul_pd(_mm256_add_pd(h, c), l.inverse);
  const __m256d q = _mm256_round_pd(t, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_add_pd(_mm256_add_pd(_mm256_fnmadd_pd(q, l.p, h), low), c);
}

// The four leaves of kVectorLeafSize words from `leaves` on, in place.
void FourLeaves(std::uint64_t* leaves, const Lanes& l) {
  constexpr std::size_t m = kVectorLeafSize;
  static_assert(m % 4 == 0, "a leaf is whole chunks of four words");
  // x[i]: value i of leaf j in lane j, below p < 2^50.
  __m256d x[m];
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i r[4];
    for (std::size_t j = 0; j < 4; ++j) r[j] = Load(leaves + j * m + c);
    Transpose(r);
    for (std::size_t i = 0; i < 4; ++i) x[c + i] = FromWords(r[i]);
  }
  // e[k - 1] = e_k of the values so far, a signed residue.
  __m256d e[m];
  e[0] = x[0];
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  for (std::size_t i = 1; i < m; ++i) {
    e[i] = MulAdd(x[i], e[i - 1], zero, l);
#pragma GCC unroll 4
    for (std::size_t k = i - 1; k >= 1; --k) e[k] = MulAdd(x[i], e[k - 1], e[k], l);
    e[0] = MulAdd(x[i], one, e[0], l);
  }
  for (std::size_t c = 0; c < m; c += 4) {
    __m256i r[4];
    for (std::size_t i = 0; i < 4; ++i) r[i] = ToWords(Normalize(e[c + i], l));
    Transpose(r);
    for (std::size_t j = 0; j < 4; ++j) Store(leaves + j * m + c, r[j]);
  }
}

}  // namespace

void DoubleLaneLeavesFma(std::uint64_t* values, std::size_t count, std::uint64_t p) {
  const Lanes l = LanesOf(p);
  for (std::size_t i = 0; i < count; i += 4 * kVectorLeafSize) FourLeaves(values + i, l);
}

}  // namespace solver::fma
