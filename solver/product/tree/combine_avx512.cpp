// CombineResiduesAvx512, the avx512 table's combine_residues: the node's step from its
// product's residues by the explicit CRT, ExplicitCrt's steps (combine_kernels.hpp, with
// their proof), eight words a vector in 64-bit and double lanes, with no Garner digits and
// no 128-bit sums. The low products and the conversions between words and doubles are
// AVX-512DQ's; the last subtraction is min(r, r - p), as r - p wraps above r when r < p.
// GCC 12's avx512fintrin.h initialises its "undefined" vectors from themselves, which
// -Wmaybe-uninitialized (and, in sanitizer builds, -Wuninitialized) reports wherever
// such an intrinsic is inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "solver/product/arithmetic/prime_count.hpp"
#include "solver/product/tree/combine_kernels.hpp"

namespace solver::avx512 {
namespace {

constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// The first `lanes` of eight 32-bit entries at r as 64-bit lanes, 1 <= lanes <= 8, 0 in
// the others; no entry past them is read.
__m512i LoadResidues(const std::uint32_t* r, std::size_t lanes) {
  if (lanes == 8) return _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r)));
  const auto mask = static_cast<__mmask16>((1u << lanes) - 1);
  return _mm512_cvtepu32_epi64(_mm512_castsi512_si256(_mm512_maskz_loadu_epi32(mask, r)));
}

// The lanes l < 8 with first + l < bound, as a mask.
__mmask8 Below(std::size_t first, std::size_t bound) {
  if (first >= bound) return 0;
  return bound - first >= 8 ? 0xFF : static_cast<__mmask8>((1u << (bound - first)) - 1);
}

template <std::size_t K>
void Combine(std::uint64_t* w, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
             const std::uint32_t* rows, std::size_t stride, const ExplicitCrt& crt) {
  const std::size_t b = n - a;
  // The coefficients of positions first ... last - 1 but 0.
  const std::size_t begin = first == 0 ? 0 : first - 1, end = last == 0 ? 0 : last - 1;
  __m512i q[K], inverse[K], inverse_shoup[K], weight[K];
  __m512d inverse_q[K], weight_ratio[K];
  for (std::size_t j = 0; j < K; ++j) {
    q[j] = _mm512_set1_epi64(crt.q[j]);
    inverse[j] = _mm512_set1_epi64(crt.inverse[j]);
    inverse_shoup[j] = _mm512_set1_epi64(crt.inverse_shoup[j]);
    weight[j] = _mm512_set1_epi64(static_cast<long long>(crt.weight[j]));
    inverse_q[j] = _mm512_set1_pd(crt.inverse_q[j]);
    weight_ratio[j] = _mm512_set1_pd(crt.weight_ratio[j]);
  }
  const std::uint64_t modulus = crt.p;
  const __m512i p = _mm512_set1_epi64(static_cast<long long>(modulus)),
                top = _mm512_set1_epi64(static_cast<long long>(crt.top)), one = _mm512_set1_epi64(1);
  const __m512d inverse_p = _mm512_set1_pd(crt.inverse_p), top_ratio = _mm512_set1_pd(crt.top_ratio),
                quarter = _mm512_set1_pd(0.25);
  // a_k + b_k <= 2p - 2 < 2^64.
  if (first == 0 && last > 0) {
    const std::uint64_t sum = w[0] + w[a];
    w[0] = sum >= modulus ? sum - modulus : sum;
  }
  // Coefficient i goes to position i + 1, which reads w[i + 1] and w[a + i + 1] before any
  // later position writes them (combine.hpp): each vector's loads come before its store.
  for (std::size_t i = begin; i < end; i += 8) {
    const std::size_t lanes = end - i < 8 ? end - i : 8;
    __m512i x = _mm512_setzero_si512();
    __m512d s = _mm512_setzero_pd(), e = _mm512_setzero_pd();
    for (std::size_t j = 0; j < K; ++j) {
      const __m512i r = LoadResidues(rows + j * stride + i, lanes);
      const __m512i h = _mm512_srli_epi64(_mm512_mul_epu32(r, inverse_shoup[j]), 32);
      const __m512i y = _mm512_sub_epi64(_mm512_mul_epu32(r, inverse[j]), _mm512_mul_epu32(h, q[j]));
      const __m512d d = _mm512_cvtepi64_pd(y);
      s = _mm512_fmadd_pd(d, inverse_q[j], s);
      e = _mm512_fmadd_pd(d, weight_ratio[j], e);
      x = _mm512_add_epi64(x, _mm512_mullo_epi64(y, weight[j]));
    }
    const __m512d u = _mm512_roundscale_pd(_mm512_sub_pd(s, quarter), kNearest);
    e = _mm512_fnmadd_pd(u, top_ratio, e);
    x = _mm512_sub_epi64(x, _mm512_mullo_epi64(_mm512_cvtpd_epi64(u), top));
    const __m512i words = _mm512_add_epi64(_mm512_maskz_loadu_epi64(Below(i + 1, a), w + i + 1),
                                           _mm512_maskz_loadu_epi64(Below(i + 1, b), w + a + i + 1));
    e = _mm512_fmadd_pd(_mm512_cvtepu64_pd(words), inverse_p, e);
    x = _mm512_add_epi64(x, words);
    const __m512i m = _mm512_sub_epi64(_mm512_cvt_roundpd_epi64(e, kNearest), one);
    const __m512i r = _mm512_sub_epi64(x, _mm512_mullo_epi64(m, p));
    const __m512i reduced = _mm512_min_epu64(r, _mm512_sub_epi64(r, p));
    if (lanes == 8) {
      _mm512_storeu_si512(w + i + 1, reduced);
    } else {
      _mm512_mask_storeu_epi64(w + i + 1, static_cast<__mmask8>((1u << lanes) - 1), reduced);
    }
  }
}

}  // namespace

void CombineResiduesAvx512(std::uint64_t* s, std::size_t n, std::size_t a, std::size_t first, std::size_t last,
                           const std::uint32_t* rows, std::size_t stride, const ExplicitCrt& crt) {
  WithPrimeCount(crt.k, [&](auto count) { Combine<count()>(s, n, a, first, last, rows, stride, crt); });
}

}  // namespace solver::avx512
