#pragma once
// the bivariate convolution's header at its former place, for the vector transforms' files and their tests and
// benchmarks that include it from here until they move beside it
// (solver/product/transform/).

#include "solver/product/transform/bivariate_convolution.hpp"
