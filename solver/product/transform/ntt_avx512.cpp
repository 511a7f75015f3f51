// The transforms with sixteen 32-bit lanes (AVX-512F); entered only through the avx512
// level's table (solver/product/kernels.cpp). The drivers are ntt_drivers.hpp's on the Avx512
// lane traits (montgomery_lanes_avx512.hpp), their tiles ntt_permutation_tiles.hpp's:
// Montgomery products, lazy butterflies modulo primes below 2^30, Shoup's products by a
// block's twiddle, no product where it is 1, and the fused forms of ForwardTransformTimes
// and InverseTransformOfProductAndSum. Here besides: LoadWords, and Garner's digits and
// the values' residues (garner_lanes.hpp on the Avx512 traits).
// Everything but the entry points has internal linkage (cmake/isa.cmake).
// GCC 12's avx512fintrin.h initialises its "undefined" vectors from themselves, which
// -Wmaybe-uninitialized (and, in sanitizer builds, -Wuninitialized) reports wherever
// such an intrinsic is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>

#include "solver/product/arithmetic/prime_count.hpp"
#include "solver/product/crt/garner_lanes.hpp"
#include "solver/product/transform/montgomery_lanes.hpp"
#include "solver/product/transform/montgomery_lanes_avx512.hpp"
#include "solver/product/transform/ntt_drivers.hpp"
#include "solver/product/transform/ntt_kernels.hpp"
#include "solver/product/transform/ntt_permutation_tiles.hpp"

namespace solver::ntt_kernels {
namespace {

using montgomery_lanes::Avx512;
using Lanes = montgomery_lanes::Lanes<Avx512>;
using Tiles = ntt_drivers::PermutationTiles<Avx512>;
static_assert(Tiles::kMinLength == kAvx512MinLength);
using montgomery_lanes::LanesOf;
using montgomery_lanes::WordValues;

}  // namespace

void ForwardAvx512(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block) {
  ntt_drivers::Forward<Avx512, Tiles>(t, x, n, first_block, nullptr);
}

void ForwardTimesAvx512(const RootsView& t, std::uint32_t* x, std::size_t n, std::size_t first_block,
                        const std::uint32_t* times) {
  ntt_drivers::Forward<Avx512, Tiles>(t, x, n, first_block, times);
}

void InverseAvx512(const RootsView& t, std::uint32_t* x, std::size_t n) {
  ntt_drivers::Inverse<Avx512, Tiles>(t, x, n);
}

void InverseOfProductAndSumAvx512(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                  std::size_t n, std::uint32_t k_a, std::uint32_t k_b) {
  ntt_drivers::InverseOfProductAndSum<Avx512, Tiles>(t, a, b, sum, n, k_a, k_b);
}

std::size_t PointwiseAvx512(const NttPrime& prime, std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
  return montgomery_lanes::Pointwise<Avx512>(prime, a, b, n);
}

std::size_t PointwiseAndSumAvx512(const RootsView& t, std::uint32_t* a, const std::uint32_t* b, std::uint32_t* sum,
                                  std::size_t n, std::uint32_t k_a, std::uint32_t k_b) {
  return ntt_drivers::PointwiseAndSum<Avx512>(t, a, b, sum, n, k_a, k_b);
}

// Sixteen words at a time, the last few by masks, which neither read nor write past the
// ends: all n.
std::size_t LoadAvx512(const NttPrime& prime, const std::uint64_t* words, std::size_t n, std::uint32_t high,
                       std::uint32_t low, std::uint32_t* out) {
  const Lanes l = LanesOf<Avx512>(prime);
  const __m512i h = _mm512_set1_epi32(static_cast<int>(high)), w = _mm512_set1_epi32(static_cast<int>(low));
  // The low and the high halves of sixteen words from two vectors of eight.
  const __m512i lows = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  const __m512i highs = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
  auto load = [&](__m512i first, __m512i second) {
    const __m512i lo = _mm512_permutex2var_epi32(first, lows, second);
    const __m512i hi = _mm512_permutex2var_epi32(first, highs, second);
    return WordValues(lo, hi, h, w, l);
  };
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm512_storeu_si512(out + i, load(_mm512_loadu_si512(words + i), _mm512_loadu_si512(words + i + 8)));
  if (const std::size_t rest = n - i; rest != 0) {
    const auto mask = static_cast<__mmask16>((1u << rest) - 1);
    const __m512i first = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(mask), words + i);
    const __m512i second = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(mask >> 8), words + i + 8);
    _mm512_mask_storeu_epi32(out + i, mask, load(first, second));
  }
  return n;
}

void DigitsAvx512(const MixedRadixView& radix, std::uint32_t* rows, std::size_t stride, std::size_t count) {
  WithPrimeCount(radix.k, [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
    garner_lanes::Digits<Avx512, K>(radix, rows, stride, count);
  });
}

void ValueResiduesAvx512(const MixedRadixView& radix, const DigitWeightsView& weights, std::uint32_t* rows,
                         std::size_t stride, std::size_t count) {
  WithPrimeCount(radix.k, [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
    garner_lanes::ValueResidues<Avx512, K>(radix, weights, rows, stride, count);
  });
}

}  // namespace solver::ntt_kernels
