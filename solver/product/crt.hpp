#pragma once
// the CRT's header at its former place, for the vector transforms' files and their tests and
// benchmarks that include it from here until they move beside it
// (solver/product/crt/).

#include "solver/product/crt/crt.hpp"
