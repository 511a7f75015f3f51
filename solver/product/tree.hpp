#pragma once
// the product tree's header at its former place, for the vector transforms' files and their tests and
// benchmarks that include it from here until they move beside it
// (solver/product/tree/).

#include "solver/product/tree/tree.hpp"
