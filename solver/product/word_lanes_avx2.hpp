#pragma once
// the AVX2 word lanes at its former place, for the vector transforms' files and their tests and
// benchmarks that include it from here until they move beside it
// (solver/product/arithmetic/).

#include "solver/product/arithmetic/word_lanes_avx2.hpp"
