#include "solver/product/arithmetic/word_modulus.hpp"

#include <bit>

namespace solver {

WordModulus MakeWordModulus(std::uint64_t p) {
  using U = unsigned __int128;
  const int shift = std::countl_zero(p);
  const std::uint64_t d = p << shift;
  // floor((2^128 - 1) / d) < 2^65 as d >= 2^63; minus 2^64 it is a word.
  const auto v = static_cast<std::uint64_t>(~U{0} / d - (U{1} << 64));
  return {p, shift, d, v};
}

}  // namespace solver
