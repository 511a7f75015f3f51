// Two arithmetics for the forward transform, side by side: the solver's AVX2 transform
// modulo a 30-bit prime (eight 32-bit lanes, lazy butterflies, Shoup's products), and one
// modulo a 50-bit prime p held in doubles (four lanes, each product by FMA), written here
// with the same structure: the bit-reversed twiddle table of solver/product/ntt.hpp, radix-2
// rounds, the last ones on transposed vectors, a block whose twiddle is 1 without the
// product, and the rounds above the cache size taken one over the whole block. A product
// modulo M takes as many primes as its exact coefficients need (< m (M - 1)^2): 3 of 30
// bits or 2 of 50 for M = 10^9 + 7, 4 or 2 for M = 2^40 - 87 at the top of a tree of 10^6
// values, 5 or 3 for M = 2^62 - 57; so the question is the time per point per bit of prime.
// Counters: ns per point, ns per point per bit (log2 of the prime), and the transform time
// per point of one product's primes for each M (k_M * ns per point).
// Names are forward/arithmetic/prime/log2(length).
// The FMA transform is checked once, before any timing, against a scalar 128-bit one.
// Run: build/bench/transform_arithmetic_bench --benchmark_repetitions=9
//        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "solver/cpu/features.hpp"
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

// The 50-bit prime: the largest c 2^32 + 1 below 2^50 that is prime, so lengths up to 2^32.
constexpr std::uint64_t kPrime50 = 262131 * (std::uint64_t{1} << 32) + 1;
static_assert(IsPrime(kPrime50) && kPrime50 < (std::uint64_t{1} << 50) &&
              (kPrime50 - 1) % (std::uint64_t{1} << 32) == 0);
constexpr std::uint32_t kPrime30 = 880'803'841;  // 105 * 2^23 + 1, one of solver's kCrtPrimes

constexpr int kLogLengths[] = {10, 14, 17, 20};
constexpr int kLogMax = 20;

// The primes one product takes with 30-bit and with 50-bit primes, for each modulus.
struct ProductModulus {
  const char* name;
  int primes30, primes50;
};
constexpr ProductModulus kModuli[] = {{"1e9+7", 3, 2}, {"2^40-87", 4, 2}, {"2^62-57", 5, 3}};

// The twiddle table of ntt.hpp modulo kPrime50: roots[j] = w^bitrev(j) for j < 2^(kLogMax - 1),
// w a primitive 2^kLogMax-th root, each as the integer of (-p/2, p/2) congruent to it.
struct FmaRoots {
  std::vector<std::uint64_t> residues;  // roots[j] in [0, p), for the reference
  std::vector<double> roots;
};

double Balanced(std::uint64_t r) {
  return r > kPrime50 / 2 ? -static_cast<double>(kPrime50 - r) : static_cast<double>(r);
}

FmaRoots MakeFmaRoots() {
  // g^((p - 1) / 2) = -1 for a non-residue g, so g^((p - 1) / 2^32) has order 2^32.
  std::uint64_t g = 2;
  while (PowMod(g, (kPrime50 - 1) / 2, kPrime50) != kPrime50 - 1) ++g;
  const std::uint64_t unity = PowMod(g, (kPrime50 - 1) >> 32, kPrime50);
  std::vector<std::uint64_t> r(std::size_t{1} << (kLogMax - 1));
  r[0] = 1;
  // roots[j] = roots[j - m] w_4m for m <= j < 2m, w_4m = unity^(2^32 / 4m), as in ntt.cpp.
  for (std::size_t m = 1; 2 * m <= r.size(); m *= 2) {
    const std::uint64_t w = PowMod(unity, (std::uint64_t{1} << 32) / (4 * m), kPrime50);
    for (std::size_t j = m; j < 2 * m; ++j) r[j] = static_cast<std::uint64_t>(u128{r[j - m]} * w % kPrime50);
  }
  FmaRoots t{r, {}};
  for (const std::uint64_t v : r) t.roots.push_back(Balanced(v));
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
  const Modulus m{_mm256_set1_pd(static_cast<double>(kPrime50)), _mm256_set1_pd(1.0 / static_cast<double>(kPrime50))};
  ForwardSegment(x.data(), x.size(), 0, t, m);
}

// ---- The check, once before timing: the FMA transform against a scalar 128-bit one.

std::uint64_t MulModExact(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>(u128{a} * b % kPrime50);
}

// The radix-2 forward transform of ntt.cpp's ForwardPortable on residues of [0, p).
void ReferenceForward(const FmaRoots& t, std::vector<std::uint64_t>& x) {
  for (std::size_t m = 1, h = x.size() / 2; h >= 1; m *= 2, h /= 2)
    for (std::size_t j = 0; j < m; ++j)
      for (std::size_t i = 2 * h * j; i < 2 * h * j + h; ++i) {
        const std::uint64_t a = x[i], b = MulModExact(x[i + h], t.residues[j]);
        x[i] = (a + b) % kPrime50;
        x[i + h] = (a + kPrime50 - b) % kPrime50;
      }
}

std::vector<std::uint64_t> RandomResidues(std::size_t n, std::uint64_t p) {
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> x(n);
  for (auto& v : x) v = std::uniform_int_distribution<std::uint64_t>(0, p - 1)(random);
  return x;
}

[[noreturn]] void Fail(const char* what, std::size_t length) {
  std::fprintf(stderr, "FMA transform check failed at length %zu: %s\n", length, what);
  std::abort();
}

// The table is ntt.hpp's (roots[2j]^2 = roots[j], roots[2j + 1]^2 = -roots[j], so roots[1]^2 = -1);
// the reference evaluates at its points (against Horner's rule at 2^10 points); and the FMA
// transform equals the reference, within |x| < 2p, at every benchmarked length.
void CheckFmaTransform(const FmaRoots& t) {
  const std::vector<std::uint64_t>& r = t.residues;
  for (std::size_t j = 0; 2 * j + 1 < r.size(); ++j)
    if (MulModExact(r[2 * j], r[2 * j]) != r[j] ||
        MulModExact(r[2 * j + 1], r[2 * j + 1]) != (kPrime50 - r[j]) % kPrime50)
      Fail("twiddle table", r.size());
  const std::size_t small = 1024;
  const std::vector<std::uint64_t> f = RandomResidues(small, kPrime50);
  std::vector<std::uint64_t> y = f;
  ReferenceForward(t, y);
  for (std::size_t i = 0; i < small; ++i) {
    const std::uint64_t point = i % 2 == 0 ? r[i / 2] : kPrime50 - r[i / 2];
    std::uint64_t value = 0;
    for (std::size_t k = small; k-- > 0;) value = (MulModExact(value, point) + f[k]) % kPrime50;
    if (y[i] != value) Fail("reference against evaluation", small);
  }
  for (const int log_length : kLogLengths) {
    const std::size_t n = std::size_t{1} << log_length;
    std::vector<std::uint64_t> expected = RandomResidues(n, kPrime50);
    std::vector<double> x(expected.begin(), expected.end());
    ReferenceForward(t, expected);
    ForwardFma(t, x);
    const double p = static_cast<double>(kPrime50);
    for (std::size_t i = 0; i < n; ++i) {
      if (!(std::fabs(x[i]) < 2 * p)) Fail("result out of (-2p, 2p)", n);
      const auto v = static_cast<std::int64_t>(x[i]);  // exact: an integer below 2^51
      const auto residue =
          static_cast<std::uint64_t>(v < 0 ? v + 2 * static_cast<std::int64_t>(kPrime50) : v) % kPrime50;
      if (residue != expected[i]) Fail("FMA transform against reference", n);
    }
  }
}

// ---- The benchmarks.

void SetCounters(benchmark::State& state, std::size_t n, double bits, bool fma) {
  // A kInvert rate of v per iteration reads seconds / v: v = n gives the time per point.
  auto per = [&](double v) {
    return benchmark::Counter(v, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  };
  const auto points = static_cast<double>(n);
  state.counters["pt"] = per(points);
  state.counters["pt_bit"] = per(points * bits);
  for (const ProductModulus& modulus : kModuli)
    state.counters[modulus.name] = per(points / (fma ? modulus.primes50 : modulus.primes30));
}

void ForwardU32(benchmark::State& state, const solver::NttRoots* roots, int log_length) {
  const std::size_t n = std::size_t{1} << log_length;
  const std::vector<std::uint64_t> residues = RandomResidues(n, roots->prime.q);
  std::vector<std::uint32_t> x(residues.begin(), residues.end());  // each below q < 2^31
  for (auto _ : state) {                                           // [0, q) to [0, q): its inputs stay valid
    solver::ForwardTransform(solver::cpu::IsaLevel::kAvx2, *roots, x);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, n, std::log2(roots->prime.q), false);
}

void ForwardF64(benchmark::State& state, const FmaRoots* roots, int log_length) {
  const std::size_t n = std::size_t{1} << log_length;
  const std::vector<std::uint64_t> residues = RandomResidues(n, kPrime50);
  std::vector<double> x(residues.begin(), residues.end());
  for (auto _ : state) {  // (-2p, 2p) to (-2p, 2p): its inputs stay valid
    ForwardFma(*roots, x);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  SetCounters(state, n, std::log2(static_cast<double>(kPrime50)), true);
}

void Unsupported(benchmark::State& state, const char* message) {
  state.SkipWithError(message);
  for (auto _ : state) {  // not entered after SkipWithError
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const solver::NttRoots roots30 = solver::MakeNttRoots(solver::MakeNttPrime(kPrime30), kLogMax);
  static const FmaRoots roots50 = MakeFmaRoots();
  const bool u32_runs = solver::cpu::LevelSupported(solver::cpu::IsaLevel::kAvx2);
  const bool fma_runs = solver::cpu::CpuHas(solver::cpu::kAvx2 | solver::cpu::kFma);
  if (fma_runs) CheckFmaTransform(roots50);
  for (const int k : kLogLengths) {
    const std::string u32 = "forward/avx2-u32/" + std::to_string(kPrime30) + "/" + std::to_string(k);
    const std::string f64 = "forward/avx2-fma-f64/" + std::to_string(kPrime50) + "/" + std::to_string(k);
    if (u32_runs) benchmark::RegisterBenchmark(u32.c_str(), ForwardU32, &roots30, k)->Unit(benchmark::kMicrosecond);
    else benchmark::RegisterBenchmark(u32.c_str(), Unsupported, "needs AVX2, which this CPU lacks");
    if (fma_runs) benchmark::RegisterBenchmark(f64.c_str(), ForwardF64, &roots50, k)->Unit(benchmark::kMicrosecond);
    else benchmark::RegisterBenchmark(f64.c_str(), Unsupported, "needs AVX2 and FMA, which this CPU lacks");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
