#pragma once
// The dispatch from a count k of CRT primes (solver/product/crt/crt.hpp), known at run time,
// to code that holds a value's k residues or digits in registers and so takes k as a
// template argument: one helper for every such place, which refuses any k outside
// 1 ... kMaxPrimes rather than running another instance's code. Its functions have
// internal linkage, so that each file of an instruction set's code (cmake/isa.cmake)
// keeps its own copy.

#include <cstddef>
#include <cstdlib>
#include <type_traits>

namespace solver {
namespace {

// The most primes a product takes: six cover every modulus up to 2^63 (crt.hpp).
constexpr std::size_t kMaxPrimes = 6;

// f(std::integral_constant<std::size_t, k>{}), for 1 <= k <= kMaxPrimes; aborts for any
// other k, which no caller passes. O(1) besides f.
template <typename F>
inline decltype(auto) WithPrimeCount(std::size_t k, F&& f) {
  switch (k) {
    case 1: return f(std::integral_constant<std::size_t, 1>{});
    case 2: return f(std::integral_constant<std::size_t, 2>{});
    case 3: return f(std::integral_constant<std::size_t, 3>{});
    case 4: return f(std::integral_constant<std::size_t, 4>{});
    case 5: return f(std::integral_constant<std::size_t, 5>{});
    case 6: return f(std::integral_constant<std::size_t, 6>{});
  }
  static_assert(kMaxPrimes == 6, "a case above for each count");
  std::abort();
}

}  // namespace
}  // namespace solver
