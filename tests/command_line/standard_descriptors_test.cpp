// The stand-ins for closed standard descriptors, for every set of them
// closed, and how they are told from other files.
#include "command_line/standard_descriptors.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/testing/closed_descriptors.hpp"

namespace {

TEST(StandardDescriptors, EachClosedOneIsHeldAndRecognised) {
  // Bit fd of the mask says that descriptor fd is closed, so 0 to 7 cover every combination: 5 is
  // binary 101, input and error closed and output open.
  for (int closed_mask = 0; closed_mask < 8; ++closed_mask) {
    const auto hold = [closed_mask] {
      command_line::ClosedStandardDescriptors closed;
      if (const int error = command_line::HoldClosedStandardDescriptors(&closed)) {
        return "error " + std::to_string(error) + "\n";
      }
      std::string faults;
      if (closed.any != (closed_mask != 0)) faults += "any is wrong\n";
      for (int fd = 0; fd < 3; ++fd) {
        struct stat info {};
        const bool stand_in = fstat(fd, &info) == 0 && closed.IsStandIn(info);
        if (stand_in != (((closed_mask >> fd) & 1) != 0)) {
          faults += "descriptor " + std::to_string(fd) + " misrecognised\n";
        }
      }
      // Another pipe is no stand-in.
      int other[2];
      if (pipe2(other, O_CLOEXEC) == 0) {
        struct stat info {};
        if (fstat(other[0], &info) == 0 && closed.IsStandIn(info)) faults += "another pipe taken for a stand-in\n";
        close(other[0]);
        close(other[1]);
      }
      // Empty text means that nothing was wrong, which is what the comparison with "" below
      // expects.
      return faults;
    };
    EXPECT_EQ(test_support::CheckStandIns(closed_mask, hold), "") << "closed: mask " << closed_mask;
  }
}

}  // namespace
