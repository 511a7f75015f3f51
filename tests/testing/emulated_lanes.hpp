#pragma once
// Lane traits of kN 32-bit lanes on a plain array, each operation lane by lane as the
// vector instructions define it: montgomery_lanes.hpp's operations and
// ntt_permutation_tiles.hpp's permutations, so that the vector transforms' drivers
// (solver/product/ntt_drivers.hpp) run at the AVX2 and the AVX-512 widths on any CPU.
// For tests only: a lane a loop.

#include <cstddef>
#include <cstdint>

namespace test_support {

template <std::size_t kN>
struct EmulatedLanes {
  static_assert(kN % 2 == 0);
  struct Vec {
    std::uint32_t lane[kN];
  };
  static constexpr std::size_t kLanes = kN;

  // f(i) in lane i.
  template <typename F>
  static Vec Make(const F& f) {
    Vec v{};
    for (std::size_t i = 0; i < kN; ++i) v.lane[i] = f(i);
    return v;
  }
  // The 64-bit lane i (lanes 2i, low half, and 2i + 1), and a vector of such values.
  static std::uint64_t Wide(const Vec& a, std::size_t i) {
    return a.lane[2 * i] | std::uint64_t{a.lane[2 * i + 1]} << 32;
  }
  template <typename F>
  static Vec MakeWide(const F& f) {
    Vec v{};
    for (std::size_t i = 0; i < kN / 2; ++i) {
      const std::uint64_t w = f(i);
      v.lane[2 * i] = static_cast<std::uint32_t>(w);
      v.lane[2 * i + 1] = static_cast<std::uint32_t>(w >> 32);
    }
    return v;
  }

  static Vec Set1(std::uint32_t x) {
    return Make([&](std::size_t) { return x; });
  }
  // Sums and differences wrap modulo 2^32 (or 2^64), as the instructions' do.
  static Vec Add32(Vec a, Vec b) {
    return Make([&](std::size_t i) { return a.lane[i] + b.lane[i]; });
  }
  static Vec Sub32(Vec a, Vec b) {
    return Make([&](std::size_t i) { return a.lane[i] - b.lane[i]; });
  }
  static Vec Min32(Vec a, Vec b) {
    return Make([&](std::size_t i) { return a.lane[i] < b.lane[i] ? a.lane[i] : b.lane[i]; });
  }
  static Vec Add64(Vec a, Vec b) {
    return MakeWide([&](std::size_t i) { return Wide(a, i) + Wide(b, i); });
  }
  static Vec MulEven(Vec a, Vec b) {
    return MakeWide([&](std::size_t i) { return std::uint64_t{a.lane[2 * i]} * b.lane[2 * i]; });
  }
  static Vec OddDown(Vec a) {
    return MakeWide([&](std::size_t i) { return Wide(a, i) >> 32; });
  }
  static Vec MulLow(Vec a, Vec b) {
    return Make([&](std::size_t i) { return static_cast<std::uint32_t>(std::uint64_t{a.lane[i]} * b.lane[i]); });
  }
  static Vec BlendOdd(Vec even, Vec odd) {
    return Make([&](std::size_t i) { return i % 2 == 0 ? even.lane[i] : odd.lane[i]; });
  }
  static Vec Load(const std::uint32_t* p) {
    return Make([&](std::size_t i) { return p[i]; });
  }
  static void Store(std::uint32_t* p, Vec v) {
    for (std::size_t i = 0; i < kN; ++i) p[i] = v.lane[i];
  }
  static bool AllZero(Vec a) {
    for (std::size_t i = 0; i < kN; ++i)
      if (a.lane[i] != 0) return false;
    return true;
  }
  static Vec RootPoints(const std::uint32_t* roots, Vec q) {
    return Make([&](std::size_t i) { return i % 2 == 0 ? roots[i / 2] : q.lane[i] - roots[i / 2]; });
  }
  // The index's low bits choose, as the permutations of AVX-512 take them.
  static Vec Permute(Vec index, Vec v) {
    return Make([&](std::size_t i) { return v.lane[index.lane[i] % kN]; });
  }
  static Vec Permute2(Vec lo, Vec index, Vec hi) {
    return Make([&](std::size_t i) {
      const std::size_t from = index.lane[i] % (2 * kN);
      return from < kN ? lo.lane[from] : hi.lane[from - kN];
    });
  }
  static Vec LoadFirst(const std::uint32_t* p, std::size_t n) {
    return Make([&](std::size_t i) { return i < n ? p[i] : 0; });
  }
  static void StoreFirst(std::uint32_t* p, std::size_t n, Vec v) {
    for (std::size_t i = 0; i < n; ++i) p[i] = v.lane[i];
  }
};

}  // namespace test_support
