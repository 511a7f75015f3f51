#pragma once
// the transform kernels' declarations at its former place, for the vector transforms' files and their tests and
// benchmarks that include it from here until they move beside it
// (solver/product/transform/).

#include "solver/product/transform/ntt_kernels.hpp"
