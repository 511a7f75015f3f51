// The real generator with one step of writing double.in made to fail, or interrupted
// by a signal, by the preloaded fault shim (tests/generator/fault_shim.cpp): creating the
// temporary file, setting its mode, writing, closing and renaming it. Each failure is
// reported in one line with status 1, leaves an earlier double.in as it was and leaves
// no temporary file; interrupted and partial writes are carried on to the same file as
// a clean run; SIGINT, SIGTERM and SIGHUP remove the temporary file and end the
// program by the same signal.
#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "tests/testing/temp_folder.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using test_support::Outcome;
using test_support::ReadFile;
using test_support::Sha256;
using test_support::WriteFile;
using test_data::kDoubleInSha256;

class GeneratorFault : public test_support::TempFolderTest {
 protected:
  GeneratorFault() : TempFolderTest("generator_fault") {}

  // Runs the generator in the folder with the shim preloaded and FAULT_SHIM=fault, and
  // SIGHUP ignored if ignore_hangup (as nohup starts a program); stdout and stderr
  // together come back in Outcome::out.
  Outcome Run(const std::string& fault, bool ignore_hangup = false) const {
    test_support::ProgramRun run;
    run.path = GENERATOR_PATH;
    run.err_to_out = true;
    run.folder = folder_;
    run.before_exec = [&fault, ignore_hangup] {
      if (ignore_hangup) signal(SIGHUP, SIG_IGN);
      setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
      setenv("FAULT_SHIM", fault.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
      // The shim is loaded ahead of the sanitizer runtime; it only forwards calls.
      const char* options = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":verify_asan_link_order=0").c_str(), 1);
#endif
    };
    return test_support::RunProgram(run);
  }
};

struct FailedStep {
  const char* fault;  // FAULT_SHIM: call, which call, errno
  const char* reason;
};
void PrintTo(const FailedStep& step, std::ostream* out) { *out << step.fault; }

// The generator makes one mkstemp, one fchmod, 40 writes (each line, then its "\n"),
// one close and one rename; each errno gives a message of its own, so the message
// shows that the fault hit its step.
const FailedStep kFailedSteps[] = {
    {"mkstemp:1:13", "Permission denied"},
    {"fchmod:1:1", "Operation not permitted"},
    {"write:1:28", "No space left on device"},
    {"write:21:5", "Input/output error"},       // the 11th line, after 2 MB were written
    {"write:40:27", "File too large"},          // the last "\n"
    {"close:1:122", "Disk quota exceeded"},     // as a network file system reports it late
    {"rename:1:30", "Read-only file system"},
};

class GeneratorFailedStep : public GeneratorFault, public testing::WithParamInterface<FailedStep> {};

TEST_P(GeneratorFailedStep, IsReportedAndKeepsTheEarlierFile) {
  const std::string earlier = "earlier content\n";
  WriteFile(Path("double.in"), earlier);
  const Outcome result = Run(GetParam().fault);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string("generator: cannot write double.in: ") + GetParam().reason + "\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});  // no temporary file left
  EXPECT_EQ(ReadFile(Path("double.in")), earlier);
}

TEST_P(GeneratorFailedStep, IsReportedAndLeavesNothing) {
  const Outcome result = Run(GetParam().fault);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string("generator: cannot write double.in: ") + GetParam().reason + "\n");
  EXPECT_EQ(Entries(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EachStep, GeneratorFailedStep, testing::ValuesIn(kFailedSteps),
                         [](const testing::TestParamInfo<FailedStep>& info) {
                           std::string name = info.param.fault;
                           for (char& c : name) c = c == ':' ? '_' : c;
                           return name;
                         });

// An interrupted write is retried and a partial one carried on, so the file comes out
// whole: the first line, the 20th line and the last "\n".
TEST_F(GeneratorFault, InterruptedAndPartialWritesAreCarriedOn) {
  for (const char* fault : {"write:1:4", "write:1:0", "write:39:0", "write:40:4"}) {
    const Outcome result = Run(fault);
    EXPECT_EQ(result.status, 0) << fault;
    EXPECT_EQ(result.out, "") << fault;
    EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256) << fault;
    EXPECT_EQ(Entries(), std::set<std::string>{"double.in"}) << fault;
  }
}

// A signal raised at one step of the replacement, with an earlier double.in in place.
struct SignalledStep {
  const char* step;  // FAULT_SHIM's call and which call
  bool replaced;     // whether double.in holds the new file afterwards
};
void PrintTo(const SignalledStep& step, std::ostream* out) { *out << step.step; }

// The steps around the temporary file's life: the signal at mkstemp comes while the
// file is being made, and is taken as soon as it exists; the one at rename comes as
// the file is renamed into place, and is taken once it is, so nothing is removed.
const SignalledStep kSignalledSteps[] = {
    {"mkstemp:1", false},
    {"write:1", false},   // the start of the write: no byte written yet
    {"write:21", false},  // the middle: the 11th line, after 2 MB
    {"write:40", false},  // the end: everything but the last "\n"
    {"close:1", false},   // every byte written
    {"rename:1", true},
};

class GeneratorSignalledStep
    : public GeneratorFault,
      public testing::WithParamInterface<std::tuple<SignalledStep, int>> {};

TEST_P(GeneratorSignalledStep, RemovesTheTemporaryFileAndEndsBySignal) {
  const auto [step, signal] = GetParam();
  const std::string earlier = "earlier content\n";
  WriteFile(Path("double.in"), earlier);
  const Outcome result = Run(std::string(step.step) + ":kill=" + std::to_string(signal));
  EXPECT_EQ(result.signal, signal);  // ended by the signal, as without a handler
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});  // no temporary file left
  if (step.replaced) {
    EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);
  } else {
    EXPECT_EQ(ReadFile(Path("double.in")), earlier);
  }
}

INSTANTIATE_TEST_SUITE_P(EachStepAndSignal, GeneratorSignalledStep,
                         testing::Combine(testing::ValuesIn(kSignalledSteps), testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         [](const testing::TestParamInfo<std::tuple<SignalledStep, int>>& info) {
                           std::string name = std::get<0>(info.param).step;
                           for (char& c : name) c = c == ':' ? '_' : c;
                           return name + "_" + sigabbrev_np(std::get<1>(info.param));
                         });

TEST_F(GeneratorFault, SignalWithNoEarlierFileLeavesNothing) {
  const Outcome result = Run("write:21:kill=15");
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Entries(), std::set<std::string>{});
}

// A signal the program was started with ignored stays ignored: the write goes on.
TEST_F(GeneratorFault, IgnoredHangupIsStillIgnored) {
  const Outcome result = Run("write:21:kill=1", /*ignore_hangup=*/true);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
}

}  // namespace
