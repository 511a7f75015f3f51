// The solver's stand-ins for closed standard descriptors, for every set of them closed.
#include "solver/io/standard_descriptors.hpp"

#include <gtest/gtest.h>

#include "tests/testing/closed_descriptors.hpp"

namespace {

TEST(StandardDescriptors, EachClosedOneIsHeldAndStillFailsAsClosed) {
  for (int closed_mask = 0; closed_mask < 8; ++closed_mask) {
    EXPECT_EQ(test_support::CheckStandIns(closed_mask,
                                          [] {
                                            solver::HoldClosedStandardDescriptors();
                                            return std::string();
                                          }),
              "")
        << "closed: mask " << closed_mask;
  }
}

}  // namespace
