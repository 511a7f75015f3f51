// Two arithmetics for the transforms of a product, side by side at two widths: the
// solver's transforms modulo 30-bit primes (32-bit lanes, lazy butterflies, Shoup's and
// Montgomery's products; eight lanes with AVX2, sixteen with AVX-512), and transforms
// modulo 50-bit primes p held in doubles (each product by FMA; four lanes with AVX2 + FMA,
// eight with AVX-512F), written here: the bit-reversed twiddle table of
// solver/product/transform/ntt.hpp and the blocks of its drivers (the rounds above the
// cache size taken one over the whole block), a block whose twiddle is 1 without the
// product; the AVX2 form in radix-2 rounds with its last two on transposed vectors, the
// AVX-512 form in pairs of rounds with its last three on transposed 8 x 8 tiles.
// A product modulo M takes as many primes as its exact coefficients need (< m (M - 1)^2
// for m = L / 2 at length L: CrtPrimeCount for the 30-bit primes, the same bound over
// kPrimes50 for the 50-bit ones), so the question is the time per product, not per prime.
// forward/: one forward transform; counters ns per point (pt) and per point per bit of
// prime (pt_bit).
// product/: the whole product of two polynomials of L / 2 coefficients modulo M at the
// avx512 level, from their words' residues modulo each prime to the result modulo M: per
// prime the residues copied in, two forward transforms, the pointwise product and the
// inverse, then the CRT. The 30-bit path is the solver's (ForwardTransform,
// ForwardTransformTimes, InverseTransform, then CrtReconstruction::CombineNode, the tree
// node's step with the CRT in its pass). The 50-bit path's CRT is Garner's digits in double
// lanes and the result's words modulo M < 2^50, without the node's additions (which favours
// it by a pass of additions); for M >= 2^50 it has no CRT here and is timed without one
// (product/avx512-f64-nocrt/), which favours it more. Before any timing the FMA transforms
// are checked against a scalar 128-bit one, the CRT against exact integers and the 50-bit
// product against the schoolbook product. Counters: primes, ns per point of L (pt).
// Names are forward/arithmetic/prime/log2(length), product/arithmetic/M/log2(L).
// Run: build/bench/transform_arithmetic_bench --benchmark_repetitions=9
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/product/crt/crt.hpp"
#include "solver/product/transform/ntt.hpp"

namespace {

using u128 = unsigned __int128;

// a^e mod n for n < 2^63.
constexpr std::uint64_t PowMod(std::uint64_t a, std::uint64_t e, std::uint64_t n) {
  std::uint64_t result = 1;
  for (a %= n; e != 0; e >>= 1, a = static_cast<std::uint64_t>(u128{a} * a % n))
    if (e & 1) result = static_cast<std::uint64_t>(u128{result} * a % n);
  return result;
}

// Miller-Rabin with the first twelve primes as bases: exact for every n < 3.3 * 10^24.
constexpr bool IsPrime(std::uint64_t n) {
  if (n < 2) return false;
  std::uint64_t d = n - 1;
  int s = 0;
  for (; d % 2 == 0; d /= 2) ++s;
  for (const std::uint64_t a : {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37}) {
    if (n == a) return true;
    if (n % a == 0) return false;
    std::uint64_t x = PowMod(a, d, n);
    bool passes = x == 1 || x == n - 1;
    for (int i = 1; i < s && !passes; ++i) {
      x = static_cast<std::uint64_t>(u128{x} * x % n);
      passes = x == n - 1;
    }
    if (!passes) return false;
  }
  return true;
}

// The 50-bit primes: the three largest c 2^25 + 1 below 2^50 that are prime, so lengths up
// to 2^25; two of them hold 2^99.99, three 2^149.99.
constexpr std::uint64_t kPrimes50[] = {33554418 * (std::uint64_t{1} << 25) + 1, 33554414 * (std::uint64_t{1} << 25) + 1,
                                       33554381 * (std::uint64_t{1} << 25) + 1};
static_assert(IsPrime(kPrimes50[0]) && IsPrime(kPrimes50[1]) && IsPrime(kPrimes50[2]) &&
              kPrimes50[0] < (std::uint64_t{1} << 50));
constexpr std::uint64_t kPrime50 = kPrimes50[0];
constexpr std::uint32_t kPrime30 = 880'803'841;  // 105 * 2^23 + 1, one of solver's kCrtPrimes

constexpr int kLogLengths[] = {10, 14, 17, 20};
constexpr int kProductLogLengths[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
constexpr int kLogMax = 20;

// The moduli of the product benchmarks.
struct ProductModulus {
  const char* name;
  std::uint64_t m;
};
constexpr ProductModulus kModuli[] = {{"1e9+7", 1'000'000'007},
                                      {"2^40-87", (std::uint64_t{1} << 40) - 87},
                                      {"2^50-27", (std::uint64_t{1} << 50) - 27},
                                      {"2^62-57", (std::uint64_t{1} << 62) - 57}};

// The least k <= 3 with m (M - 1)^2 < kPrimes50[0] ... kPrimes50[k - 1], by logarithms: the
// bounds of the moduli and lengths above are at least 2^-4 apart, far beyond their error;
// 0 if three do not hold it.
std::size_t Prime50Count(std::uint64_t m, std::uint64_t modulus) {
  const double bits = std::log2(static_cast<double>(m)) + 2 * std::log2(static_cast<double>(modulus - 1));
  double held = 0;
  for (std::size_t k = 1; k <= 3; ++k)
    if (bits < (held += std::log2(static_cast<double>(kPrimes50[k - 1])))) return k;
  return 0;
}

// The twiddle table of ntt.hpp modulo prime: roots[j] = w^bitrev(j) for j < 2^(kLogMax - 1),
// w a primitive 2^kLogMax-th root, each as the integer of (-p/2, p/2) congruent to it; and
// the same entries in the orders the AVX-512 tiles load them (Tile8): in each group of 16,
// tile2[16g + 8s + b] = roots[16g + 2b + s], and of 32, tile1[32g + 8s + b] = roots[32g + 4b + s];
// the inverses of the roots likewise, for the inverse transform.
struct FmaRoots {
  std::uint64_t prime;
  std::vector<std::uint64_t> residues;  // roots[j] in [0, p), for the reference
  std::vector<double> roots, tile2, tile1;
  std::vector<double> inverse_roots, inverse_tile2, inverse_tile1;
};

// The tables of the tiles from `roots` (FmaRoots).
void MakeTileOrders(const std::vector<double>& roots, std::vector<double>& tile2, std::vector<double>& tile1) {
  tile2.resize(roots.size());
  tile1.resize(roots.size());
  for (std::size_t g = 0; g < roots.size(); g += 32)
    for (std::size_t b = 0; b < 8; ++b) {
      for (std::size_t s = 0; s < 2; ++s) {
        tile2[g + 8 * s + b] = roots[g + 2 * b + s];
        tile2[g + 16 + 8 * s + b] = roots[g + 16 + 2 * b + s];
      }
      for (std::size_t s = 0; s < 4; ++s) tile1[g + 8 * s + b] = roots[g + 4 * b + s];
    }
}

double Balanced(std::uint64_t r, std::uint64_t p) {
  return r > p / 2 ? -static_cast<double>(p - r) : static_cast<double>(r);
}

FmaRoots MakeFmaRoots(std::uint64_t p) {
  // g^((p - 1) / 2) = -1 for a non-residue g, so g^((p - 1) / 2^kLogMax) has order 2^kLogMax.
  std::uint64_t g = 2;
  while (PowMod(g, (p - 1) / 2, p) != p - 1) ++g;
  const std::uint64_t unity = PowMod(g, (p - 1) >> kLogMax, p);
  std::vector<std::uint64_t> r(std::size_t{1} << (kLogMax - 1));
  r[0] = 1;
  // roots[j] = roots[j - m] w_4m for m <= j < 2m, w_4m = unity^(2^kLogMax / 4m), as in ntt.cpp.
  for (std::size_t m = 1; 2 * m <= r.size(); m *= 2) {
    const std::uint64_t w = PowMod(unity, (std::uint64_t{1} << kLogMax) / (4 * m), p);
    for (std::size_t j = m; j < 2 * m; ++j) r[j] = static_cast<std::uint64_t>(u128{r[j - m]} * w % p);
  }
  FmaRoots t{p, r, {}, {}, {}, {}, {}, {}};
  for (const std::uint64_t v : r) {
    t.roots.push_back(Balanced(v, p));
    t.inverse_roots.push_back(Balanced(PowMod(v, p - 2, p), p));
  }
  MakeTileOrders(t.roots, t.tile2, t.tile1);
  MakeTileOrders(t.inverse_roots, t.inverse_tile2, t.inverse_tile1);
  return t;
}

// ---- The FMA transform: integers held exactly in doubles (below 2^53 = 8p in magnitude).

#define FMA_TARGET __attribute__((target("avx2,fma")))

struct Modulus {
  __m256d p, p_inv;  // p_inv = fl(1 / p)
};

FMA_TARGET inline __m256d RoundToInteger(__m256d x) {
  return _mm256_round_pd(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// b w mod p, |result| < 0.88 p, for integers |b| < 2p and |w| <= p/2. With u = 2^-53 and
// P = b w (|P| <= p^2 < 2^100): h = fl(P) and l = P - h exactly (the FMA's one rounding
// of an exact difference that is a double); z = fl(h fl(1/p)) is within 3.01 u |P| / p of
// P / p, so q = round(z) is within 1/2 + 3.01 u |P| / p, and P - q p is within
// p/2 + 3.01 u p^2 < p/2 + 0.377 p (p < 2^50). fma(-q, p, h) = h - q p and the sum with l
// are exact: each is an integer below 2^53 in magnitude.
FMA_TARGET inline __m256d MulMod(__m256d b, __m256d w, const Modulus& m) {
  const __m256d h = _mm256_mul_pd(b, w);
  const __m256d l = _mm256_fmsub_pd(b, w, h);
  const __m256d q = RoundToInteger(_mm256_mul_pd(h, m.p_inv));
  return _mm256_add_pd(_mm256_fnmadd_pd(q, m.p, h), l);
}

// a mod p, |result| <= p/2 + 1, for integers |a| < 2p: round(fl(a fl(1/p))) is within
// 1/2 + 4u of a / p, and a - q p is exact as above.
FMA_TARGET inline __m256d Reduce(__m256d a, const Modulus& m) {
  return _mm256_fnmadd_pd(RoundToInteger(_mm256_mul_pd(a, m.p_inv)), m.p, a);
}

// The forward butterfly (a + w b, a - w b) on values |a|, |b| < 2p, giving the same range:
// |a mod p| + |w b mod p| < p/2 + 1 + 0.88 p < 2p; by one, p/2 + 1 twice.
FMA_TARGET inline void Butterfly(__m256d& a, __m256d& b, __m256d w, const Modulus& m) {
  const __m256d lo = Reduce(a, m), wb = MulMod(b, w, m);
  a = _mm256_add_pd(lo, wb);
  b = _mm256_sub_pd(lo, wb);
}
FMA_TARGET inline void ButterflyByOne(__m256d& a, __m256d& b, const Modulus& m) {
  const __m256d lo = Reduce(a, m), hi = Reduce(b, m);
  a = _mm256_add_pd(lo, hi);
  b = _mm256_sub_pd(lo, hi);
}

// One round of 2h-point blocks over `length` points, h >= 4, twiddles[j] for block j.
FMA_TARGET void Round(double* x, std::size_t length, std::size_t h, const double* twiddles, const Modulus& m) {
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    double* lo = x + 2 * h * j;
    double* hi = lo + h;
    const bool by_one = twiddles[j] == 1.0;
    const __m256d w = _mm256_set1_pd(twiddles[j]);
    for (std::size_t i = 0; i < h; i += 4) {
      __m256d a = _mm256_loadu_pd(lo + i), b = _mm256_loadu_pd(hi + i);
      by_one ? ButterflyByOne(a, b, m) : Butterfly(a, b, w, m);
      _mm256_storeu_pd(lo + i, a);
      _mm256_storeu_pd(hi + i, b);
    }
  }
}

// v[i] <- lane i of every v[j], as lane j: the 4 x 4 transpose, its own inverse.
FMA_TARGET inline void Transpose(__m256d (&v)[4]) {
  const __m256d t0 = _mm256_unpacklo_pd(v[0], v[1]), t1 = _mm256_unpackhi_pd(v[0], v[1]);
  const __m256d t2 = _mm256_unpacklo_pd(v[2], v[3]), t3 = _mm256_unpackhi_pd(v[2], v[3]);
  v[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  v[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  v[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  v[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The rounds h = 2 and 1 over `length` points, a multiple of 16, with the twiddles tw2 and
// tw1 of their blocks: each 16 points transposed so that lane b holds the 4-point block b,
// v[i] its points i; h = 2 pairs v[0], v[2] and v[1], v[3] with the twiddle of block b, and
// h = 1 pairs v[0], v[1] and v[2], v[3] with those of the 2-point blocks 2b and 2b + 1.
FMA_TARGET void LastTwoRounds(double* x, std::size_t length, const double* tw2, const double* tw1, const Modulus& m) {
  for (std::size_t c = 0; c < length; c += 16) {
    __m256d v[4];
    for (std::size_t i = 0; i < 4; ++i) v[i] = _mm256_loadu_pd(x + c + 4 * i);
    Transpose(v);
    const __m256d w2 = _mm256_loadu_pd(tw2 + c / 4);
    const __m256d first = _mm256_loadu_pd(tw1 + c / 2), second = _mm256_loadu_pd(tw1 + c / 2 + 4);
    const __m256d even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(first, second), 0xD8);
    const __m256d odd = _mm256_permute4x64_pd(_mm256_unpackhi_pd(first, second), 0xD8);
    Butterfly(v[0], v[2], w2, m);
    Butterfly(v[1], v[3], w2, m);
    Butterfly(v[0], v[1], even, m);
    Butterfly(v[2], v[3], odd, m);
    Transpose(v);
    for (std::size_t i = 0; i < 4; ++i) _mm256_storeu_pd(x + c + 4 * i, v[i]);
  }
}

// The rounds of one block of `size` points, block first_block of its round, as the vector
// transforms' ForwardSegment (solver/product/ntt_drivers.hpp): above kCacheBytes (2^14
// doubles; the AVX2 transform splits at 2^12 32-bit words, 16 KiB) the round over the
// whole block and then each half, below it the rounds in turn.
constexpr std::size_t kCacheBytes = std::size_t{1} << 17;

FMA_TARGET void ForwardSegment(double* x, std::size_t size, std::size_t first_block, const FmaRoots& t,
                               const Modulus& m) {
  if (size * sizeof(double) > kCacheBytes) {
    Round(x, size, size / 2, t.roots.data() + first_block, m);
    ForwardSegment(x, size / 2, 2 * first_block, t, m);
    ForwardSegment(x + size / 2, size / 2, 2 * first_block + 1, t, m);
    return;
  }
  for (std::size_t h = size / 2; h >= 4; h /= 2) Round(x, size, h, t.roots.data() + first_block * (size / (2 * h)), m);
  LastTwoRounds(x, size, t.roots.data() + first_block * (size / 4), t.roots.data() + first_block * (size / 2), m);
}

// In place, x.size() = L a power of two, 16 <= L <= 2^kLogMax, integers |x_i| < 2p, to
// f(r) for the points r of ntt.hpp's order (output 2j at roots[j], 2j + 1 at -roots[j]),
// |result| < 2p. Requires AVX2 and FMA. O(L log L).
FMA_TARGET void ForwardFma(const FmaRoots& t, std::span<double> x) {
  const Modulus m{_mm256_set1_pd(static_cast<double>(t.prime)), _mm256_set1_pd(1.0 / static_cast<double>(t.prime))};
  ForwardSegment(x.data(), x.size(), 0, t, m);
}

// ---- The same transform in eight lanes (AVX-512F), its rounds in pairs and its last three
// on 8 x 8 tiles; the products, reductions and ranges are those of the AVX2 form above.

#define AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx2,fma")))

struct Modulus8 {
  __m512d p, p_inv;  // p_inv = fl(1 / p)
};

AVX512_TARGET inline Modulus8 Modulus8Of(std::uint64_t p) {
  return {_mm512_set1_pd(static_cast<double>(p)), _mm512_set1_pd(1.0 / static_cast<double>(p))};
}

// The zero-masked form with every lane set: GCC 12's unmasked one reads an undefined vector,
// which -Wuninitialized reports.
AVX512_TARGET inline __m512d RoundToInteger8(__m512d x) {
  return _mm512_maskz_roundscale_pd(0xFF, x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

// MulMod's b w mod p in (-0.88 p, 0.88 p) for integers with |b w| <= p^2 (its proof; the signs
// do not enter it).
AVX512_TARGET inline __m512d MulMod8(__m512d b, __m512d w, const Modulus8& m) {
  const __m512d h = _mm512_mul_pd(b, w);
  const __m512d l = _mm512_fmsub_pd(b, w, h);
  const __m512d q = RoundToInteger8(_mm512_mul_pd(h, m.p_inv));
  return _mm512_add_pd(_mm512_fnmadd_pd(q, m.p, h), l);
}

// Reduce's a mod p, |result| <= p/2 + 1, for integers |a| < 2^53 with |a| <= 2^32 p:
// round(fl(a fl(1/p))) is within 1/2 + 2^32 2.0001 u < 1/2 + 2^-19 of a / p.
AVX512_TARGET inline __m512d Reduce8(__m512d a, const Modulus8& m) {
  return _mm512_fnmadd_pd(RoundToInteger8(_mm512_mul_pd(a, m.p_inv)), m.p, a);
}

AVX512_TARGET inline void Butterfly8(__m512d& a, __m512d& b, __m512d w, const Modulus8& m) {
  const __m512d lo = Reduce8(a, m), wb = MulMod8(b, w, m);
  a = _mm512_add_pd(lo, wb);
  b = _mm512_sub_pd(lo, wb);
}
AVX512_TARGET inline void ButterflyByOne8(__m512d& a, __m512d& b, const Modulus8& m) {
  const __m512d lo = Reduce8(a, m), hi = Reduce8(b, m);
  a = _mm512_add_pd(lo, hi);
  b = _mm512_sub_pd(lo, hi);
}

// One round of 2h-point blocks over `length` points, h >= 8, twiddles[j] for block j.
AVX512_TARGET void Round8(double* x, std::size_t length, std::size_t h, const double* twiddles, const Modulus8& m) {
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    double* lo = x + 2 * h * j;
    double* hi = lo + h;
    const bool by_one = twiddles[j] == 1.0;
    const __m512d w = _mm512_set1_pd(twiddles[j]);
    for (std::size_t i = 0; i < h; i += 8) {
      __m512d a = _mm512_loadu_pd(lo + i), b = _mm512_loadu_pd(hi + i);
      by_one ? ButterflyByOne8(a, b, m) : Butterfly8(a, b, w, m);
      _mm512_storeu_pd(lo + i, a);
      _mm512_storeu_pd(hi + i, b);
    }
  }
}

// The rounds h and h / 2 in one pass, h / 2 >= 8: block j of 2h points with twiddle outer[j],
// its halves the blocks 2j and 2j + 1 of the next round with inner[2j] and inner[2j + 1].
AVX512_TARGET void TwoRounds8(double* x, std::size_t length, std::size_t h, const double* outer, const double* inner,
                              const Modulus8& m) {
  const std::size_t g = h / 2;
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    double* v = x + 2 * h * j;
    const bool by_one = outer[j] == 1.0, first_by_one = inner[2 * j] == 1.0;
    const __m512d w = _mm512_set1_pd(outer[j]);
    const __m512d w0 = _mm512_set1_pd(inner[2 * j]), w1 = _mm512_set1_pd(inner[2 * j + 1]);
    for (std::size_t i = 0; i < g; i += 8) {
      __m512d a0 = _mm512_loadu_pd(v + i), a1 = _mm512_loadu_pd(v + g + i);
      __m512d a2 = _mm512_loadu_pd(v + 2 * g + i), a3 = _mm512_loadu_pd(v + 3 * g + i);
      if (by_one) {
        ButterflyByOne8(a0, a2, m);
        ButterflyByOne8(a1, a3, m);
      } else {
        Butterfly8(a0, a2, w, m);
        Butterfly8(a1, a3, w, m);
      }
      first_by_one ? ButterflyByOne8(a0, a1, m) : Butterfly8(a0, a1, w0, m);
      Butterfly8(a2, a3, w1, m);
      _mm512_storeu_pd(v + i, a0);
      _mm512_storeu_pd(v + g + i, a1);
      _mm512_storeu_pd(v + 2 * g + i, a2);
      _mm512_storeu_pd(v + 3 * g + i, a3);
    }
  }
}

// One stage of Transpose8: rows r and r + bit (r & bit = 0) exchange the entries whose column
// has that bit set, low and high the two-source indices for (v[r], v[r + bit]).
template <int kBit>
AVX512_TARGET inline void TransposeStage8(__m512d (&v)[8], __m512i low, __m512i high) {
  for (int r = 0; r < 8; ++r) {
    if ((r & kBit) != 0) continue;
    const __m512d a = v[r], b = v[r + kBit];
    v[r] = _mm512_permutex2var_pd(a, low, b);
    v[r + kBit] = _mm512_permutex2var_pd(a, high, b);
  }
}

// v[i] <- lane i of every v[j], as lane j: the stages for column bits 1, 2 and 4.
AVX512_TARGET inline void Transpose8(__m512d (&v)[8]) {
  TransposeStage8<1>(v, _mm512_setr_epi64(0, 8, 2, 10, 4, 12, 6, 14), _mm512_setr_epi64(1, 9, 3, 11, 5, 13, 7, 15));
  TransposeStage8<2>(v, _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13), _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15));
  TransposeStage8<4>(v, _mm512_setr_epi64(0, 1, 2, 3, 8, 9, 10, 11), _mm512_setr_epi64(4, 5, 6, 7, 12, 13, 14, 15));
}

// The rounds h = 4, 2 and 1 over `length` points, a multiple of 64: each 64 points
// transposed so that lane b holds the 8-point block b, v[i] its points i. h = 4 pairs v[i],
// v[i + 4] with tw4[c / 8 + b]; h = 2 pairs v[i], v[i + 2] with the twiddles of the 4-point
// blocks 2b + s, s = i / 4, at tile2 + c / 4 + 8s; h = 1 pairs v[2s], v[2s + 1] with those
// of the 2-point blocks 4b + s, at tile1 + c / 2 + 8s.
AVX512_TARGET void Tile8(double* x, std::size_t length, const double* tw4, const double* tile2, const double* tile1,
                         const Modulus8& m) {
  for (std::size_t c = 0; c < length; c += 64) {
    __m512d v[8];
    for (std::size_t i = 0; i < 8; ++i) v[i] = _mm512_loadu_pd(x + c + 8 * i);
    Transpose8(v);
    const __m512d w4 = _mm512_loadu_pd(tw4 + c / 8);
    for (std::size_t i = 0; i < 4; ++i) Butterfly8(v[i], v[i + 4], w4, m);
    for (std::size_t s = 0; s < 2; ++s) {
      const __m512d w2 = _mm512_loadu_pd(tile2 + c / 4 + 8 * s);
      Butterfly8(v[4 * s], v[4 * s + 2], w2, m);
      Butterfly8(v[4 * s + 1], v[4 * s + 3], w2, m);
    }
    for (std::size_t s = 0; s < 4; ++s) Butterfly8(v[2 * s], v[2 * s + 1], _mm512_loadu_pd(tile1 + c / 2 + 8 * s), m);
    Transpose8(v);
    for (std::size_t i = 0; i < 8; ++i) _mm512_storeu_pd(x + c + 8 * i, v[i]);
  }
}

// ForwardSegment's block structure with the pairs of rounds: above kCacheBytes the two
// rounds over the whole block, then each quarter.
AVX512_TARGET void ForwardSegment8(double* x, std::size_t size, std::size_t first_block, const FmaRoots& t,
                                   const Modulus8& m) {
  const double* roots = t.roots.data();
  if (size * sizeof(double) > kCacheBytes) {
    TwoRounds8(x, size, size / 2, roots + first_block, roots + 2 * first_block, m);
    for (std::size_t q = 0; q < 4; ++q) ForwardSegment8(x + q * (size / 4), size / 4, 4 * first_block + q, t, m);
    return;
  }
  std::size_t h = size / 2;
  for (; h >= 16; h /= 4)
    TwoRounds8(x, size, h, roots + first_block * (size / (2 * h)), roots + first_block * (size / h), m);
  if (h == 8) Round8(x, size, h, roots + first_block * (size / 16), m);
  Tile8(x, size, roots + first_block * (size / 8), t.tile2.data() + first_block * (size / 4),
        t.tile1.data() + first_block * (size / 2), m);
}

// ForwardFma's transform, 64 <= L <= 2^kLogMax. Requires AVX-512F and DQ. O(L log L).
AVX512_TARGET void ForwardFma8(const FmaRoots& t, std::span<double> x) {
  ForwardSegment8(x.data(), x.size(), 0, t, Modulus8Of(t.prime));
}

// The inverse butterfly (a + b, (a - b) / r), w = 1 / r, on integers |a|, |b| < 2p, giving the
// same range: Reduce8(a + b) is at most p/2 + 1 (|a + b| < 4p is in its range). For the product
// P = (a - b) w, |P| < 4p p/2 = 2p^2: as in MulMod, z is within 3.01 u |P| / p < 6.02 u p < 0.76
// of P / p, so q is within 1.26 and |h - q p| <= |P - q p| + |l| < 1.26 p + u 2p^2 < 1.51 p,
// an integer below 2^51, exact in the FMA, and the sum with l is exact: |result| < 1.51 p.
AVX512_TARGET inline void InverseButterfly8(__m512d& a, __m512d& b, __m512d w, const Modulus8& m) {
  const __m512d sum = Reduce8(_mm512_add_pd(a, b), m);
  b = MulMod8(_mm512_sub_pd(a, b), w, m);
  a = sum;
}
AVX512_TARGET inline void InverseButterflyByOne8(__m512d& a, __m512d& b, const Modulus8& m) {
  const __m512d sum = Reduce8(_mm512_add_pd(a, b), m);
  b = Reduce8(_mm512_sub_pd(a, b), m);
  a = sum;
}

// Round8's inverse, twiddles the inverses.
AVX512_TARGET void InverseRound8(double* x, std::size_t length, std::size_t h, const double* twiddles,
                                 const Modulus8& m) {
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    double* lo = x + 2 * h * j;
    double* hi = lo + h;
    const bool by_one = twiddles[j] == 1.0;
    const __m512d w = _mm512_set1_pd(twiddles[j]);
    for (std::size_t i = 0; i < h; i += 8) {
      __m512d a = _mm512_loadu_pd(lo + i), b = _mm512_loadu_pd(hi + i);
      by_one ? InverseButterflyByOne8(a, b, m) : InverseButterfly8(a, b, w, m);
      _mm512_storeu_pd(lo + i, a);
      _mm512_storeu_pd(hi + i, b);
    }
  }
}

// TwoRounds8's inverse: the round h / 2 (inner) first, then h (outer).
AVX512_TARGET void InverseTwoRounds8(double* x, std::size_t length, std::size_t h, const double* outer,
                                     const double* inner, const Modulus8& m) {
  const std::size_t g = h / 2;
  for (std::size_t j = 0; j < length / (2 * h); ++j) {
    double* v = x + 2 * h * j;
    const bool by_one = outer[j] == 1.0, first_by_one = inner[2 * j] == 1.0;
    const __m512d w = _mm512_set1_pd(outer[j]);
    const __m512d w0 = _mm512_set1_pd(inner[2 * j]), w1 = _mm512_set1_pd(inner[2 * j + 1]);
    for (std::size_t i = 0; i < g; i += 8) {
      __m512d a0 = _mm512_loadu_pd(v + i), a1 = _mm512_loadu_pd(v + g + i);
      __m512d a2 = _mm512_loadu_pd(v + 2 * g + i), a3 = _mm512_loadu_pd(v + 3 * g + i);
      first_by_one ? InverseButterflyByOne8(a0, a1, m) : InverseButterfly8(a0, a1, w0, m);
      InverseButterfly8(a2, a3, w1, m);
      if (by_one) {
        InverseButterflyByOne8(a0, a2, m);
        InverseButterflyByOne8(a1, a3, m);
      } else {
        InverseButterfly8(a0, a2, w, m);
        InverseButterfly8(a1, a3, w, m);
      }
      _mm512_storeu_pd(v + i, a0);
      _mm512_storeu_pd(v + g + i, a1);
      _mm512_storeu_pd(v + 2 * g + i, a2);
      _mm512_storeu_pd(v + 3 * g + i, a3);
    }
  }
}

// Tile8's inverse: the rounds h = 1, 2 and 4 with the inverses' tables.
AVX512_TARGET void InverseTile8(double* x, std::size_t length, const double* tw4, const double* tile2,
                                const double* tile1, const Modulus8& m) {
  for (std::size_t c = 0; c < length; c += 64) {
    __m512d v[8];
    for (std::size_t i = 0; i < 8; ++i) v[i] = _mm512_loadu_pd(x + c + 8 * i);
    Transpose8(v);
    for (std::size_t s = 0; s < 4; ++s)
      InverseButterfly8(v[2 * s], v[2 * s + 1], _mm512_loadu_pd(tile1 + c / 2 + 8 * s), m);
    for (std::size_t s = 0; s < 2; ++s) {
      const __m512d w2 = _mm512_loadu_pd(tile2 + c / 4 + 8 * s);
      InverseButterfly8(v[4 * s], v[4 * s + 2], w2, m);
      InverseButterfly8(v[4 * s + 1], v[4 * s + 3], w2, m);
    }
    const __m512d w4 = _mm512_loadu_pd(tw4 + c / 8);
    for (std::size_t i = 0; i < 4; ++i) InverseButterfly8(v[i], v[i + 4], w4, m);
    Transpose8(v);
    for (std::size_t i = 0; i < 8; ++i) _mm512_storeu_pd(x + c + 8 * i, v[i]);
  }
}

// ForwardSegment8's rounds undone in reverse order.
AVX512_TARGET void InverseSegment8(double* x, std::size_t size, std::size_t first_block, const FmaRoots& t,
                                   const Modulus8& m) {
  const double* roots = t.inverse_roots.data();
  if (size * sizeof(double) > kCacheBytes) {
    for (std::size_t q = 0; q < 4; ++q) InverseSegment8(x + q * (size / 4), size / 4, 4 * first_block + q, t, m);
    InverseTwoRounds8(x, size, size / 2, roots + first_block, roots + 2 * first_block, m);
    return;
  }
  InverseTile8(x, size, roots + first_block * (size / 8), t.inverse_tile2.data() + first_block * (size / 4),
               t.inverse_tile1.data() + first_block * (size / 2), m);
  std::size_t h = size / 2;
  while (h >= 16) h /= 4;  // the last round ForwardSegment8 took in pairs: h = 8 alone or the tiles
  if (h == 8) InverseRound8(x, size, h, roots + first_block * (size / 16), m);
  for (h *= 4; h <= size / 2; h *= 4)
    InverseTwoRounds8(x, size, h, roots + first_block * (size / (2 * h)), roots + first_block * (size / h), m);
}

// ForwardFma8's inverse: L times the polynomial of the values, integers |x_i| < 2p to
// |result| < 2p. Requires AVX-512F and DQ. O(L log L).
AVX512_TARGET void InverseFma8(const FmaRoots& t, std::span<double> x) {
  InverseSegment8(x.data(), x.size(), 0, t, Modulus8Of(t.prime));
}

// a[i] = a[i] b[i] mod p in (-0.88 p, 0.88 p) for integers |a[i]|, |b[i]| < 2p: each reduced
// first to at most p/2 + 1 in magnitude, so that the product is at most p^2 (MulMod's bound).
AVX512_TARGET void Pointwise8(double* a, const double* b, std::size_t n, std::uint64_t p) {
  const Modulus8 m = Modulus8Of(p);
  for (std::size_t i = 0; i < n; i += 8)
    _mm512_storeu_pd(a + i, MulMod8(Reduce8(_mm512_loadu_pd(a + i), m), Reduce8(_mm512_loadu_pd(b + i), m), m));
}

// An integer r of (-p, p) as the residue in [0, p).
AVX512_TARGET inline __m512d Normalize8(__m512d r, const Modulus8& m) {
  return _mm512_mask_add_pd(r, _mm512_cmp_pd_mask(r, _mm512_setzero_pd(), _CMP_LT_OQ), r, m.p);
}

// x mod p in [0, p) for integers x within Reduce8's range.
AVX512_TARGET inline __m512d Residue8(__m512d x, const Modulus8& m) { return Normalize8(Reduce8(x, m), m); }

// Garner's constants for k = 2 or 3 of kPrimes50 and M < 2^50: inverse[i][j] = 1 / q_i mod q_j
// (i < j), weight[t] = q_0 ... q_(t-1) mod M.
struct Crt50 {
  std::size_t k;
  std::uint64_t modulus;
  std::uint64_t inverse[3][3];
  std::uint64_t weight[3];
};

Crt50 MakeCrt50(std::size_t k, std::uint64_t modulus) {
  Crt50 c{k, modulus, {}, {}};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = i + 1; j < 3; ++j) c.inverse[i][j] = PowMod(kPrimes50[i], kPrimes50[j] - 2, kPrimes50[j]);
  c.weight[0] = 1 % modulus;
  for (std::size_t t = 1; t < 3; ++t)
    c.weight[t] = static_cast<std::uint64_t>(u128{c.weight[t - 1]} * (kPrimes50[t - 1] % modulus) % modulus);
  return c;
}

// out[i] = v_i mod M for i < n (a multiple of 8), where rows[j * stride + i] holds an integer
// of (-2 q_j, 2 q_j) congruent to v_i < q_0 ... q_(k-1) modulo q_j: Garner's digits d_t in
// [0, q_t), then d_0 + d_1 w_1 + d_2 w_2 mod M. Each product is below its modulus times 2^50
// in magnitude: (r_1 - d_0) / q_0 and (r_2 - d_0) / q_0 with |r - d_0| < 2^50 and the inverse
// below q, the second digit's (t - d_1) reduced first to [0, q_2), and d_t w_t < 2^50 M; so by
// MulMod's proof (|P| <= p 2^50 gives the error 0.5 + 3.01 u 2^50 < 0.876 of a multiple of p)
// each is within (-0.88 q, 0.88 q); every value given to Reduce8 is below 2^52 and 2^32 times
// its modulus in magnitude (d_0 < 2^50 modulo M >= 2^19, the sum of three terms below 3M).
AVX512_TARGET void Crt50Words(const Crt50& c, const double* rows, std::size_t stride, std::size_t n,
                              std::uint64_t* out) {
  const Modulus8 q0 = Modulus8Of(kPrimes50[0]), q1 = Modulus8Of(kPrimes50[1]), q2 = Modulus8Of(kPrimes50[2]);
  const Modulus8 big = Modulus8Of(c.modulus);
  const __m512d inverse01 = _mm512_set1_pd(static_cast<double>(c.inverse[0][1]));
  const __m512d inverse02 = _mm512_set1_pd(static_cast<double>(c.inverse[0][2]));
  const __m512d inverse12 = _mm512_set1_pd(static_cast<double>(c.inverse[1][2]));
  const __m512d w1 = _mm512_set1_pd(static_cast<double>(c.weight[1]));
  const __m512d w2 = _mm512_set1_pd(static_cast<double>(c.weight[2]));
  const __m512i bits = _mm512_set1_epi64(0x4330000000000000);  // 2^52: words from doubles below it
  for (std::size_t i = 0; i < n; i += 8) {
    const __m512d d0 = Residue8(_mm512_loadu_pd(rows + i), q0);
    const __m512d r1 = Residue8(_mm512_loadu_pd(rows + stride + i), q1);
    const __m512d d1 = Normalize8(MulMod8(_mm512_sub_pd(r1, d0), inverse01, q1), q1);
    __m512d sum = _mm512_add_pd(Reduce8(d0, big), MulMod8(d1, w1, big));
    if (c.k == 3) {
      const __m512d r2 = Residue8(_mm512_loadu_pd(rows + 2 * stride + i), q2);
      const __m512d t = MulMod8(_mm512_sub_pd(r2, d0), inverse02, q2);
      const __m512d d2 = Normalize8(MulMod8(Residue8(_mm512_sub_pd(t, d1), q2), inverse12, q2), q2);
      sum = _mm512_add_pd(sum, MulMod8(d2, w2, big));
    }
    const __m512d r = Normalize8(Reduce8(sum, big), big);
    _mm512_storeu_si512(out + i,
                        _mm512_sub_epi64(_mm512_castpd_si512(_mm512_add_pd(r, _mm512_castsi512_pd(bits))), bits));
  }
}

// ---- The checks, once before timing: the FMA transforms against a scalar 128-bit one, the
// CRT against exact integers.

std::uint64_t MulModExact(std::uint64_t a, std::uint64_t b, std::uint64_t p) {
  return static_cast<std::uint64_t>(u128{a} * b % p);
}

// The radix-2 forward transform of ntt.cpp's ForwardPortable on residues of [0, p).
void ReferenceForward(const FmaRoots& t, std::vector<std::uint64_t>& x) {
  const std::uint64_t p = t.prime;
  for (std::size_t m = 1, h = x.size() / 2; h >= 1; m *= 2, h /= 2)
    for (std::size_t j = 0; j < m; ++j)
      for (std::size_t i = 2 * h * j; i < 2 * h * j + h; ++i) {
        const std::uint64_t a = x[i], b = MulModExact(x[i + h], t.residues[j], p);
        x[i] = (a + b) % p;
        x[i + h] = (a + p - b) % p;
      }
}

std::vector<std::uint64_t> RandomResidues(std::size_t n, std::uint64_t p, std::uint64_t seed = 7) {
  std::mt19937_64 random(seed);
  std::vector<std::uint64_t> x(n);
  for (auto& v : x) v = std::uniform_int_distribution<std::uint64_t>(0, p - 1)(random);
  return x;
}

[[noreturn]] void Fail(const char* what, std::size_t length) {
  std::fprintf(stderr, "FMA check failed at length %zu: %s\n", length, what);
  std::abort();
}

// The integer of (-2p, 2p) in x as its residue in [0, p).
std::uint64_t ResidueOf(double x, std::uint64_t p) {
  if (!(std::fabs(x) < 2 * static_cast<double>(p))) Fail("result out of (-2p, 2p)", 0);
  const auto v = static_cast<std::int64_t>(x);  // exact: an integer below 2^51
  return static_cast<std::uint64_t>(v < 0 ? v + 2 * static_cast<std::int64_t>(p) : v) % p;
}

// The table is ntt.hpp's (roots[2j]^2 = roots[j], roots[2j + 1]^2 = -roots[j], so roots[1]^2 = -1);
// the reference evaluates at its points (against Horner's rule at 2^10 points); and each FMA
// transform this CPU runs equals the reference, within |x| < 2p, at every benchmarked length,
// on random residues and on the edges 0 and p - 1.
void CheckFmaTransforms(const FmaRoots& t, bool avx2, bool avx512) {
  const std::uint64_t p = t.prime;
  const std::vector<std::uint64_t>& r = t.residues;
  for (std::size_t j = 0; 2 * j + 1 < r.size(); ++j)
    if (MulModExact(r[2 * j], r[2 * j], p) != r[j] || MulModExact(r[2 * j + 1], r[2 * j + 1], p) != (p - r[j]) % p)
      Fail("twiddle table", r.size());
  const std::size_t small = 1024;
  const std::vector<std::uint64_t> f = RandomResidues(small, p);
  std::vector<std::uint64_t> y = f;
  ReferenceForward(t, y);
  for (std::size_t i = 0; i < small; ++i) {
    const std::uint64_t point = i % 2 == 0 ? r[i / 2] : p - r[i / 2];
    std::uint64_t value = 0;
    for (std::size_t k = small; k-- > 0;) value = (MulModExact(value, point, p) + f[k]) % p;
    if (y[i] != value) Fail("reference against evaluation", small);
  }
  for (const int log_length : kLogLengths) {
    const std::size_t n = std::size_t{1} << log_length;
    std::vector<std::uint64_t> input = RandomResidues(n, p);
    for (std::size_t i = 0; i < n / 8; ++i) input[i] = i % 2 == 0 ? 0 : p - 1;
    std::vector<std::uint64_t> expected = input;
    ReferenceForward(t, expected);
    for (int width = 0; width < 2; ++width) {
      if (!(width == 0 ? avx2 : avx512)) continue;
      std::vector<double> x(input.begin(), input.end());
      width == 0 ? ForwardFma(t, x) : ForwardFma8(t, x);
      for (std::size_t i = 0; i < n; ++i)
        if (ResidueOf(x[i], p) != expected[i]) Fail("FMA transform against reference", n);
      if (width == 0) continue;
      InverseFma8(t, x);
      for (std::size_t i = 0; i < n; ++i)
        if (ResidueOf(x[i], p) != MulModExact(input[i], n % p, p)) Fail("inverse of the forward transform", n);
    }
  }
}

// Crt50Words for k = 2 and 3 and each modulus below 2^50, on random residues and on the top of
// the range (every residue q_j - 1: v = q_0 ... q_(k-1) - 1) and 0, each as the integer of
// (-2q, 2q) it may come as: the digits found exactly in 128-bit words (v = d_0 + q_0 d_1 below
// 2^100 checked against each residue; d_2 by the same with q_0 q_1 modulo q_2) and v mod M
// from them.
void CheckCrt50() {
  const std::size_t n = 64;
  for (std::size_t k = 2; k <= 3; ++k)
    for (const ProductModulus& modulus : kModuli) {
      if (modulus.m >= (std::uint64_t{1} << 50)) continue;
      const Crt50 c = MakeCrt50(k, modulus.m);
      std::vector<std::uint64_t> residues(3 * n);
      std::vector<double> rows(3 * n);
      for (std::size_t j = 0; j < k; ++j) {
        const std::uint64_t q = kPrimes50[j];
        const std::vector<std::uint64_t> random = RandomResidues(n, q, 11 + j);
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint64_t v = i < 8 ? q - 1 : i < 16 ? 0 : random[i];
          residues[j * n + i] = v;
          // i mod 4 chooses the representative: v, v - q, v + q (below 2q) or v - 2q (above -2q).
          const double shift[] = {0.0, -1.0, 1.0, v > 0 ? -2.0 : 0.0};
          rows[j * n + i] = static_cast<double>(v) + shift[i % 4] * static_cast<double>(q);
        }
      }
      std::vector<std::uint64_t> out(n);
      Crt50Words(c, rows.data(), n, n, out.data());
      const std::uint64_t q0 = kPrimes50[0], q1 = kPrimes50[1], q2 = kPrimes50[2];
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t r0 = residues[i], r1 = residues[n + i];
        const std::uint64_t d1 = MulModExact((r1 + q1 - r0 % q1) % q1, c.inverse[0][1], q1);
        const u128 low = u128{d1} * q0 + r0;  // v mod q_0 q_1, below 2^100
        if (static_cast<std::uint64_t>(low % q0) != r0 || static_cast<std::uint64_t>(low % q1) != r1)
          Fail("two digits against the residues", n);
        u128 expected = low % modulus.m;
        if (k == 3) {
          const std::uint64_t r2 = residues[2 * n + i], q01 = static_cast<std::uint64_t>(u128{q0} * q1 % q2);
          const std::uint64_t low2 = static_cast<std::uint64_t>(low % q2);
          const std::uint64_t d2 = MulModExact((r2 + q2 - low2) % q2, PowMod(q01, q2 - 2, q2), q2);
          if ((low2 + MulModExact(d2, q01, q2)) % q2 != r2) Fail("third digit against its residue", n);
          expected = (expected + u128{d2} * c.weight[2]) % modulus.m;
        }
        if (out[i] != static_cast<std::uint64_t>(expected)) Fail("CRT against exact integers", n);
      }
    }
}

// ---- The benchmarks.

// A kInvert rate of v per iteration reads seconds / v: v = n gives the time per point.
benchmark::Counter Per(double v) {
  return benchmark::Counter(v, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SetCounters(benchmark::State& state, std::size_t n, double bits) {
  const auto points = static_cast<double>(n);
  state.counters["pt"] = Per(points);
  state.counters["pt_bit"] = Per(points * bits);
}

void ForwardU32(benchmark::State& state, solver::cpu::IsaLevel level, const solver::NttRoots* roots, int log_length) {
  const std::size_t n = std::size_t{1} << log_length;
  const std::vector<std::uint64_t> residues = RandomResidues(n, roots->prime.q);
  std::vector<std::uint32_t> x(residues.begin(), residues.end());  // each below q < 2^31
  for (auto _ : state) {                                           // [0, q) to [0, q): its inputs stay valid
    solver::ForwardTransform(level, *roots, x);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, n, std::log2(roots->prime.q));
}

void ForwardF64(benchmark::State& state, bool avx512, const FmaRoots* roots, int log_length) {
  const std::size_t n = std::size_t{1} << log_length;
  const std::vector<std::uint64_t> residues = RandomResidues(n, roots->prime);
  std::vector<double> x(residues.begin(), residues.end());
  for (auto _ : state) {  // (-2p, 2p) to (-2p, 2p): its inputs stay valid
    avx512 ? ForwardFma8(*roots, x) : ForwardFma(*roots, x);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, n, std::log2(static_cast<double>(roots->prime)));
}

// The product of two polynomials of L / 2 coefficients modulo M in k 30-bit primes at the
// avx512 level, as the tree's node does it: per prime the first factor's residues copied in
// and transformed, the second's transformed and multiplied by it, the inverse; then the node's
// step from the k rows (CombineNode). Row j of the product's L - 1 coefficients starts at
// j (L - 1), so the transform of row j overlaps the first entry of row j + 1 with its last,
// coefficient L - 1, which is 0, and row j + 1 is written after it.
void ProductU32(benchmark::State& state, std::uint64_t modulus, int log_length) {
  const std::size_t n = std::size_t{1} << log_length, c = n - 1;
  const std::size_t k = solver::CrtPrimeCount(n / 2, modulus);
  std::vector<solver::NttRoots> roots;
  for (std::size_t j = 0; j < k; ++j) roots.push_back(solver::MakeNttRoots(solver::CrtPrimeConstants()[j], kLogMax));
  const std::vector<std::uint64_t> words = RandomResidues(n, modulus);
  std::vector<std::uint32_t> first(k * n), second(k * n);  // the factors' residues, upper halves 0
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t i = 0; i < n / 2; ++i) {
      first[j * n + i] = static_cast<std::uint32_t>(words[i] % solver::kCrtPrimes[j]);
      second[j * n + i] = static_cast<std::uint32_t>(words[n / 2 + i] % solver::kCrtPrimes[j]);
    }
  const solver::CrtReconstruction crt(modulus, k);
  std::vector<std::uint32_t> a(n), rows(k * c + 1);
  std::vector<std::uint64_t> s(words);
  const auto level = solver::cpu::IsaLevel::kAvx512;
  for (auto _ : state) {
    for (std::size_t j = 0; j < k; ++j) {
      const std::span<std::uint32_t> b(rows.data() + j * c, n);
      std::copy_n(first.data() + j * n, n, a.data());
      std::copy_n(second.data() + j * n, n, b.data());
      solver::ForwardTransform(level, roots[j], a);
      solver::ForwardTransformTimes(level, roots[j], b, a);
      solver::InverseTransform(level, roots[j], b);
    }
    crt.CombineNode(level, k, rows, s, n / 2);
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  state.counters["primes"] = static_cast<double>(k);
  state.counters["pt"] = Per(static_cast<double>(n));
}

// The product of two polynomials of n / 2 coefficients below M < 2^50 (the factors' words
// f[0, n / 2) and f[n / 2, n)) in k 50-bit primes in eight double lanes: the factors'
// residues, the first times 1 / n modulo each prime (as the solver's loading scales its
// words), in `first` and `second`, k rows of n with upper halves 0; per prime both forward
// transforms, the pointwise product and the inverse; then Crt50Words: out[i] = c_i mod M for
// the product's n - 1 coefficients, out[n - 1] = 0. Requires AVX-512F and DQ.
struct Product50 {
  std::size_t k, n;
  const std::vector<FmaRoots>* roots;
  Crt50 crt;
  std::vector<double> first, second, a, rows;
  std::vector<std::uint64_t> out;
};

Product50 MakeProduct50(const std::vector<FmaRoots>* roots, std::uint64_t modulus,
                        const std::vector<std::uint64_t>& f) {
  const std::size_t n = f.size(), k = Prime50Count(n / 2, modulus);
  const bool crt = modulus < (std::uint64_t{1} << 50);
  Product50 product{k,
                    n,
                    roots,
                    MakeCrt50(k, crt ? modulus : 3),
                    std::vector<double>(k * n),
                    std::vector<double>(k * n),
                    std::vector<double>(n),
                    std::vector<double>(k * n),
                    std::vector<std::uint64_t>(n)};
  for (std::size_t j = 0; j < k; ++j) {
    const std::uint64_t q = kPrimes50[j], scale = PowMod(n, q - 2, q);
    for (std::size_t i = 0; i < n / 2; ++i) {
      product.first[j * n + i] = static_cast<double>(MulModExact(f[i] % q, scale, q));
      product.second[j * n + i] = static_cast<double>(f[n / 2 + i] % q);
    }
  }
  return product;
}

// The transforms of Product50, then its CRT when `crt`.
AVX512_TARGET void RunProduct50(Product50& product, bool crt) {
  const std::size_t n = product.n;
  for (std::size_t j = 0; j < product.k; ++j) {
    const std::span<double> b(product.rows.data() + j * n, n);
    const FmaRoots& t = (*product.roots)[j];
    std::copy_n(product.first.data() + j * n, n, product.a.data());
    std::copy_n(product.second.data() + j * n, n, b.data());
    ForwardFma8(t, product.a);
    ForwardFma8(t, b);
    Pointwise8(b.data(), product.a.data(), n, t.prime);
    InverseFma8(t, b);
  }
  if (crt) Crt50Words(product.crt, product.rows.data(), n, n, product.out.data());
}

// RunProduct50 against the schoolbook product modulo each M < 2^50, at lengths where each
// prime count is taken, on random words and on words M - 1 (every coefficient at the top of
// its bound m (M - 1)^2).
void CheckProduct50(const std::vector<FmaRoots>& roots) {
  for (const ProductModulus& modulus : kModuli) {
    if (modulus.m >= (std::uint64_t{1} << 50)) continue;
    for (const std::size_t n : {std::size_t{64}, std::size_t{1024}})
      for (int top = 0; top < 2; ++top) {
        std::vector<std::uint64_t> f = RandomResidues(n, modulus.m, 5);
        if (top == 1) f.assign(n, modulus.m - 1);
        Product50 product = MakeProduct50(&roots, modulus.m, f);
        RunProduct50(product, true);
        for (std::size_t i = 0; i + 1 < n; ++i) {
          u128 c = 0;
          for (std::size_t x = i < n / 2 ? 0 : i - n / 2 + 1; x <= i && x < n / 2; ++x)
            c = (c + u128{f[x]} * f[n / 2 + i - x]) % modulus.m;
          if (product.out[i] != static_cast<std::uint64_t>(c)) Fail("product against schoolbook", n);
        }
      }
  }
}

// RunProduct50 at length L, for M >= 2^50 without its CRT.
void ProductF64(benchmark::State& state, const std::vector<FmaRoots>* roots, std::uint64_t modulus, int log_length) {
  const std::size_t n = std::size_t{1} << log_length;
  Product50 product = MakeProduct50(roots, modulus, RandomResidues(n, modulus));
  const bool crt = modulus < (std::uint64_t{1} << 50);
  for (auto _ : state) {
    RunProduct50(product, crt);
    benchmark::DoNotOptimize(product.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["primes"] = static_cast<double>(product.k);
  state.counters["pt"] = Per(static_cast<double>(n));
}

void Unsupported(benchmark::State& state, const char* message) {
  state.SkipWithError(message);
  for (auto _ : state) {  // not entered after SkipWithError
  }
}

}  // namespace

int main(int argc, char** argv) {
  using solver::cpu::IsaLevel;
  static const solver::NttRoots roots30 = solver::MakeNttRoots(solver::MakeNttPrime(kPrime30), kLogMax);
  static const std::vector<FmaRoots> roots50 = {MakeFmaRoots(kPrimes50[0]), MakeFmaRoots(kPrimes50[1]),
                                                MakeFmaRoots(kPrimes50[2])};
  const bool avx2_runs = solver::cpu::LevelSupported(IsaLevel::kAvx2);
  const bool fma_runs = solver::cpu::LevelSupported(IsaLevel::kFma);
  const bool avx512_runs = solver::cpu::LevelSupported(IsaLevel::kAvx512);
  for (const FmaRoots& t : roots50) CheckFmaTransforms(t, fma_runs, avx512_runs);
  if (avx512_runs) {
    CheckCrt50();
    CheckProduct50(roots50);
  }
  auto add = [](bool runs, const std::string& name, const char* needs, auto&&... run) {
    if (runs) benchmark::RegisterBenchmark(name.c_str(), run...)->Unit(benchmark::kMicrosecond);
    else benchmark::RegisterBenchmark(name.c_str(), Unsupported, needs);
  };
  const std::string p30 = std::to_string(kPrime30), p50 = std::to_string(kPrime50);
  for (const int k : kLogLengths) {
    const std::string length = std::string("/") + std::to_string(k);
    add(avx2_runs, "forward/avx2-u32/" + p30 + length, "needs AVX2, which this CPU lacks", ForwardU32, IsaLevel::kAvx2,
        &roots30, k);
    add(fma_runs, "forward/avx2-fma-f64/" + p50 + length, "needs AVX2 and FMA, which this CPU lacks", ForwardF64, false,
        &roots50[0], k);
    add(avx512_runs, "forward/avx512-u32/" + p30 + length, "needs AVX-512F and DQ, which this CPU lacks", ForwardU32,
        IsaLevel::kAvx512, &roots30, k);
    add(avx512_runs, "forward/avx512-f64/" + p50 + length, "needs AVX-512F and DQ, which this CPU lacks", ForwardF64,
        true, &roots50[0], k);
  }
  for (const ProductModulus& modulus : kModuli)
    for (const int k : kProductLogLengths) {
      const std::string tail = std::string(modulus.name) + "/" + std::to_string(k);
      const char* needs = "needs AVX-512F and DQ, which this CPU lacks";
      add(avx512_runs, "product/avx512-u32/" + tail, needs, ProductU32, modulus.m, k);
      add(avx512_runs,
          std::string("product/avx512-f64") + (modulus.m < (std::uint64_t{1} << 50) ? "/" : "-nocrt/") + tail, needs,
          ProductF64, &roots50, modulus.m, k);
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
