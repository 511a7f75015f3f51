#pragma once
// the convolutions' header at its former place, for the vector transforms' files and their tests and
// benchmarks that include it from here until they move beside it
// (solver/product/transform/).

#include "solver/product/transform/convolution.hpp"
