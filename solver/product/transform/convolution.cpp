#include "solver/product/transform/convolution.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "solver/memory/large_allocator.hpp"
#include "solver/product/transform/bivariate_convolution.hpp"

namespace solver {
namespace {

// Transforms shorter than this are not worth a piece of their own (PieceLength).
constexpr std::size_t kLeastPieceLength = 256;

// out = left * right mod q as Convolve, with `right` cut into pieces of
// P = length - a + 1 words: each piece times `left` has at most `length`
// coefficients, added into out at the piece's start. 2a <= length <= scratch.size(),
// out.size() = c.
void ConvolveInPieces(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> left,
                      std::span<const std::uint64_t> right, std::span<std::uint32_t> out, std::size_t length,
                      std::span<std::uint32_t> scratch) {
  // Both transforms in scratch when it holds two, else the left one apart (left
  // uninitialised: Transform writes every point).
  const bool fits = 2 * length <= scratch.size();
  const auto apart = MakeLargeBuffer<std::uint32_t>(fits ? 0 : length);
  const std::span<std::uint32_t> piece_points = scratch.first(length),
                                 left_points = fits ? scratch.subspan(length, length) : std::span(apart.get(), length);
  Transform(level, prime, left, left_points, prime.left);
  const std::uint32_t q = prime.roots.prime.q;
  const std::size_t piece = length - left.size() + 1;
  std::fill(out.begin(), out.end(), 0);
  for (std::size_t start = 0; start < right.size(); start += piece) {
    const std::size_t words = std::min(piece, right.size() - start);
    TransformTimes(level, prime, right.subspan(start, words), piece_points, prime.right[std::countr_zero(length)],
                   left_points);
    InverseTransform(level, prime.roots, piece_points);
    for (std::size_t i = 0; i + 1 < words + left.size(); ++i) {
      const std::uint32_t sum = out[start + i] + piece_points[i];  // < 2q < 2^32
      out[start + i] = sum >= q ? sum - q : sum;
    }
  }
}

// job(start, end) for ranges of [0, count), one per thread of workers, each a multiple
// of 64 entries long but the last (whole cache lines of 32-bit entries apart).
template <typename Job>
void InRanges(Workers& workers, std::size_t count, const Job& job) {
  const unsigned threads = workers.Count();
  const std::size_t run = ((count + threads - 1) / threads + 63) / 64 * 64;
  workers.Run(threads, [&](unsigned k) {
    const std::size_t start = std::min(count, k * run), end = std::min(count, start + run);
    if (start < end) job(start, end);
  });
}

// job(i) for each 0 <= i < count on up to workers.Count() threads, i on thread i mod
// their number.
template <typename Job>
void EachOnThreads(Workers& workers, unsigned count, const Job& job) {
  const unsigned threads = std::min(workers.Count(), count);
  workers.Run(threads, [&](unsigned k) {
    for (unsigned i = k; i < count; i += threads) job(i);
  });
}

// For start <= i < end <= x.size() / 2: x[i] and x[i + x.size() / 2] the words there
// loaded with scale (0 past them), then x's first round of the transform on them,
// (lo, hi) -> (lo + hi, lo - hi) (the top block's twiddle is 1). O(end - start).
void LoadAndFirstRound(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> words,
                       std::span<std::uint32_t> x, const LoadScale& scale, std::size_t start, std::size_t end) {
  const std::uint32_t q = prime.roots.prime.q;
  const std::size_t half = x.size() / 2;
  for (const std::size_t base : {start, start + half}) {
    const std::size_t loaded = std::min(words.size(), base + end - start);
    if (base < loaded) {
      LoadWords(level, prime.roots.prime, words.subspan(base, loaded - base), scale.high, scale.low,
                x.subspan(base, loaded - base));
    }
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(std::max(base, loaded)),
              x.begin() + static_cast<std::ptrdiff_t>(base + end - start), 0);
  }
  for (std::size_t i = start; i < end; ++i) {
    const std::uint32_t lo = x[i], hi = x[i + half];
    x[i] = AddMod(lo, hi, q);
    x[i + half] = SubMod(lo, hi, q);
  }
}

// x^e in Montgomery form for x in it. O(log e).
std::uint32_t MontPow(std::uint32_t x, std::size_t e, const NttPrime& prime) {
  std::uint32_t power = prime.r_mod;  // 1
  for (; e != 0; e /= 2, x = MontMul(x, x, prime))
    if (e % 2 == 1) power = MontMul(power, x, prime);
  return power;
}

}  // namespace

ConvolutionPrime MakeConvolutionPrime(const NttPrime& prime, int log_max) {
  const std::uint32_t q = prime.q;
  ConvolutionPrime data{MakeNttRoots(prime, log_max), {MontMul(prime.r2_mod, prime.r2_mod, prime), prime.r2_mod}, {}};
  const std::uint64_t half = (q + 1) / 2;
  std::uint64_t high = prime.r2_mod, low = prime.r_mod;
  for (int l = 0; l <= log_max; ++l, high = high * half % q, low = low * half % q)
    data.right.push_back({static_cast<std::uint32_t>(high), static_cast<std::uint32_t>(low)});
  return data;
}

std::size_t PieceLength(std::size_t a, std::size_t b, std::size_t max_length) {
  const std::size_t whole = std::bit_ceil(a + b - 1);
  auto cost = [](std::size_t length, std::size_t transforms) {
    return static_cast<double>(transforms) * static_cast<double>(length) * std::countr_zero(length);
  };
  double best = whole <= max_length ? cost(whole, 3) : std::numeric_limits<double>::infinity();
  std::size_t best_length = 0;
  for (std::size_t length = std::max(kLeastPieceLength, std::bit_ceil(2 * a)); length < whole && length <= max_length;
       length *= 2) {
    const std::size_t piece = length - a + 1, pieces = (b + piece - 1) / piece;
    if (cost(length, 1 + 2 * pieces) < best) best = cost(length, 1 + 2 * pieces), best_length = length;
  }
  return best_length;
}

void Convolve(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> left,
              std::span<const std::uint64_t> right, std::span<std::uint32_t> out, std::size_t max_length,
              std::span<std::uint32_t> scratch) {
  const std::size_t c = left.size() + right.size() - 1;
  if (const std::size_t length = PieceLength(left.size(), right.size(), max_length); length != 0)
    return ConvolveInPieces(level, prime, left, right, out.first(c), length, scratch);
  if (c > max_length) return BivariateConvolution(level, prime.roots, left, right, max_length, out.first(c), scratch);
  const std::size_t length = std::bit_ceil(c);
  const std::span<std::uint32_t> x = out.first(length), y = scratch.first(length);
  Transform(level, prime, right, y, prime.right[std::countr_zero(length)]);
  TransformTimes(level, prime, left, x, prime.left, y);
  InverseTransform(level, prime.roots, x);
}

// Why the halves give the product. After the first round, x's lower half is f mod
// (x^N - 1) and its upper half f mod (x^N + 1), whose transforms are the blocks 0 and 1
// of the round below the top. Block 0 is the transform of N points itself; block 1
// evaluates at the points of block 0 times zeta = w_2N (outputs 2j and 2j + 1 of block 1
// are at +-roots[N / 2 + j] = +-roots[j] w_2N, ntt.hpp's table), so it is the
// transform of N points of g(zeta y), the coefficients g_i zeta^i, and its inverse is
// the inverse of N points followed by g_i zeta^-i. With the scales of a whole product
// of L points (left 2^32, right 2^-l), each inverse of N points gives half of its
// product: u / 2 and v / 2 for u = f mod (x^N - 1) and v = f mod (x^N + 1), and
// f_i = u_i / 2 + v_i / 2, f_(i+N) = u_i / 2 - v_i / 2 for i < N (deg f < L).
void ConvolveWholeOnThreads(cpu::IsaLevel level, std::span<const WholeProduct> products,
                            std::span<const std::uint64_t> left, std::span<const std::uint64_t> right,
                            Workers& workers) {
  const std::size_t length = std::bit_ceil(left.size() + right.size() - 1), half = length / 2;
  const auto count = static_cast<unsigned>(products.size());
  const auto x = [&](unsigned j) { return products[j].out.first(length); };
  const auto y = [&](unsigned j) { return products[j].scratch.first(length); };
  InRanges(workers, half, [&](std::size_t start, std::size_t end) {
    for (unsigned j = 0; j < count; ++j) {
      const ConvolutionPrime& prime = *products[j].prime;
      LoadAndFirstRound(level, prime, left, x(j), prime.left, start, end);
      LoadAndFirstRound(level, prime, right, y(j), prime.right[std::countr_zero(length)], start, end);
    }
  });
  // Transform i: product i / 4's operand x (i % 4 < 2) or y, half i % 2.
  EachOnThreads(workers, 4 * count, [&](unsigned i) {
    const unsigned j = i / 4;
    const std::span<std::uint32_t> block = (i % 4 < 2 ? x(j) : y(j)).subspan(i % 2 * half, half);
    if (i % 2 == 0) {
      ForwardTransform(level, products[j].prime->roots, block);
    } else {
      ForwardTransformUpperHalf(level, products[j].prime->roots, block);
    }
  });
  InRanges(workers, length, [&](std::size_t start, std::size_t end) {
    for (unsigned j = 0; j < count; ++j)
      PointwiseProduct(level, products[j].prime->roots.prime, x(j).subspan(start, end - start),
                       y(j).subspan(start, end - start));
  });
  EachOnThreads(workers, 2 * count, [&](unsigned i) {
    InverseTransform(level, products[i / 2].prime->roots, x(i / 2).subspan(i % 2 * half, half));
  });
  InRanges(workers, half, [&](std::size_t start, std::size_t end) {
    for (unsigned j = 0; j < count; ++j) {
      const NttPrime& prime = products[j].prime->roots.prime;
      const std::uint32_t unzeta = products[j].prime->roots.inverse_roots[half / 2];  // zeta^-1
      const std::span<std::uint32_t> z = x(j);
      std::uint32_t power = MontPow(unzeta, start, prime);  // zeta^-i, Montgomery form
      for (std::size_t i = start; i < end; ++i, power = MontMul(power, unzeta, prime)) {
        const std::uint32_t u = z[i], v = MontMul(z[i + half], power, prime);
        z[i] = AddMod(u, v, prime.q);
        z[i + half] = SubMod(u, v, prime.q);
      }
    }
  });
}

void ConvolveOnThreads(cpu::IsaLevel level, const ConvolutionPrime& prime, std::span<const std::uint64_t> left,
                       std::span<const std::uint64_t> right, std::span<std::uint32_t> out, std::size_t max_length,
                       std::span<std::uint32_t> scratch, Workers& workers) {
  const std::size_t a = left.size(), c = a + right.size() - 1, length = PieceLength(a, right.size(), max_length);
  if (length == 0) {
    if (c > max_length || std::bit_ceil(c) < 4) return Convolve(level, prime, left, right, out, max_length, scratch);
    const WholeProduct whole[] = {{&prime, out, scratch}};
    return ConvolveWholeOnThreads(level, whole, left, right, workers);
  }
  const std::size_t piece = length - a + 1, pieces = (right.size() + piece - 1) / piece;
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(workers.Count(), pieces));
  // The shorter operand's transform, and the calling thread's piece, in scratch when it
  // holds both; every other thread's piece apart.
  const bool fits = 2 * length <= scratch.size();
  std::vector<LargeBuffer<std::uint32_t>> apart(threads);
  for (unsigned t = 0; t < threads; ++t) apart[t] = MakeLargeBuffer<std::uint32_t>(t == 0 && fits ? 0 : length);
  const std::span<std::uint32_t> left_points = scratch.first(length);
  auto points = [&](unsigned t) {
    return t == 0 && fits ? scratch.subspan(length, length) : std::span(apart[t].get(), length);
  };
  Transform(level, prime, left, left_points, prime.left);
  InRanges(workers, c, [&](std::size_t start, std::size_t end) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(end), 0);
  });
  const std::uint32_t q = prime.roots.prime.q;
  for (std::size_t first = 0; first < pieces; first += threads) {
    const auto in_wave = static_cast<unsigned>(std::min<std::size_t>(threads, pieces - first));
    const auto words = [&](unsigned t) { return std::min(piece, right.size() - (first + t) * piece); };
    workers.Run(in_wave, [&](unsigned t) {
      TransformTimes(level, prime, right.subspan((first + t) * piece, words(t)), points(t),
                     prime.right[std::countr_zero(length)], left_points);
      InverseTransform(level, prime.roots, points(t));
    });
    for (const std::size_t parity : {0, 1}) {
      workers.Run(in_wave, [&](unsigned t) {
        if ((first + t) % 2 != parity) return;
        const std::span<std::uint32_t> from = points(t);
        std::uint32_t* const to = out.data() + (first + t) * piece;
        for (std::size_t i = 0; i + 1 < words(t) + a; ++i) {
          const std::uint32_t sum = to[i] + from[i];  // < 2q < 2^32
          to[i] = sum >= q ? sum - q : sum;
        }
      });
    }
  }
}

}  // namespace solver
