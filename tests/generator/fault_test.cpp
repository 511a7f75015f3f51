// The real generator with one step of writing double.in made to fail, or interrupted
// by a signal, by the preloaded fault shim (tests/generator/fault_shim.cpp): creating the
// temporary file, setting its mode, writing, flushing, naming, closing and renaming it;
// each with the temporary file unnamed (O_TMPFILE) and named (as on a file system
// without unnamed files). Each failure is reported in one line with status 1, leaves an
// earlier double.in as it was and leaves no temporary file; interrupted and partial
// writes are carried on to the same file as a clean run; every fatal signal removes the
// temporary file and ends the program by the same signal, with a core dump where the
// signal's default action makes one; SIGKILL leaves nothing where the file is unnamed;
// the calls come in the order write, fsync of the file, naming and rename, fsync of the
// folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/testing/temp_folder.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using test_data::kDoubleInSha256;
using test_support::Outcome;
using test_support::ReadFile;
using test_support::Sha256;
using test_support::WriteFile;

// How the generator makes its temporary file.
enum class Naming { kUnnamed, kNamed };
const char* NameOf(Naming naming) { return naming == Naming::kUnnamed ? "Unnamed" : "Named"; }
void PrintTo(Naming naming, std::ostream* out) { *out << NameOf(naming); }

// The status of a child that could not hide /proc from the generator.
constexpr int kCannotHideProc = 126;

// One run of the generator under the shim.
struct Setting {
  std::string fault;                 // FAULT_SHIM, or empty for none
  Naming naming = Naming::kUnnamed;  // kNamed: FAULT_SHIM_NAMED
  std::string log;                   // FAULT_SHIM_LOG, or empty for none
  int ignored_signal = 0;            // a signal the generator starts with ignored (as under nohup), or 0
  bool cores = false;                // core dumps allowed (in the working folder, small: no memory in them)
  bool hide_proc = false;            // an empty file system over /proc, in a mount namespace of its own
};

// In a child about to exec: allows core dumps of any size, and leaves every mapping out
// of them (coredump_filter 0), which still dumps a core as small as a few pages.
void AllowSmallCores() {
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_CORE, &unlimited);
  const int filter = open("/proc/self/coredump_filter", O_WRONLY | O_CLOEXEC);
  if (filter >= 0) {
    if (write(filter, "0", 1) != 1) _exit(127);
    close(filter);
  }
}

// Whether a process ended by signal, at its default action, dumps core here (with
// AllowSmallCores): the kernel's settings decide where and whether it does. Found
// once per signal by a child that raises it in a scratch folder.
bool DefaultDumpsCore(int signal) {
  static std::map<int, bool> known;
  if (const auto found = known.find(signal); found != known.end()) return found->second;
  std::string folder = test_support::TempDirectory() + "/generator_core.XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    AllowSmallCores();
    ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    raise(signal);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::system(("rm -rf '" + folder + "'").c_str());
  return known[signal] = WIFSIGNALED(status) && WTERMSIG(status) == signal && WCOREDUMP(status);
}

class GeneratorFault : public test_support::TempFolderTest {
 protected:
  GeneratorFault() : TempFolderTest("generator_fault") {}

  // Runs the generator in the folder with the shim preloaded as setting says; stdout
  // and stderr together come back in Outcome::out.
  Outcome Run(const Setting& setting) const {
    test_support::ProgramRun run;
    run.path = GENERATOR_PATH;
    run.err_to_out = true;
    run.folder = folder_;
    run.before_exec = [&setting] {
      if (setting.ignored_signal != 0) signal(setting.ignored_signal, SIG_IGN);
      if (setting.cores) AllowSmallCores();
      if (setting.hide_proc &&
          (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
           mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
        _exit(kCannotHideProc);
      }
      setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
      if (!setting.fault.empty()) setenv("FAULT_SHIM", setting.fault.c_str(), 1);
      if (setting.naming == Naming::kNamed) setenv("FAULT_SHIM_NAMED", "1", 1);
      if (!setting.log.empty()) setenv("FAULT_SHIM_LOG", setting.log.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
      // The shim is loaded ahead of the sanitizer runtime; it only forwards calls. The
      // runtime turns core dumps off unless told not to.
      const char* options = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             (std::string(options ? options : "") + ":verify_asan_link_order=0:disable_coredump=0").c_str(), 1);
#endif
    };
    return test_support::RunProgram(run);
  }
  Outcome Run(const std::string& fault, Naming naming) const {
    Setting setting;
    setting.fault = fault;
    setting.naming = naming;
    return Run(setting);
  }

  // Whether the folder's file system makes unnamed files (O_TMPFILE).
  bool UnnamedFilesWork() const {
    const int fd = open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
  }

  // The names in the folder but core dumps.
  std::set<std::string> EntriesButCores() const {
    std::set<std::string> names;
    for (const std::string& name : Entries()) {
      if (name.rfind("core", 0) != 0) names.insert(name);
    }
    return names;
  }
};

// Skips the test where unnamed files are wanted and the folder's file system has none.
#define SKIP_UNLESS_NAMING_WORKS(naming)                   \
  if ((naming) == Naming::kUnnamed && !UnnamedFilesWork()) \
  GTEST_SKIP() << "the file system of " << folder_ << " makes no unnamed files (O_TMPFILE)"

struct FailedStep {
  const char* fault;  // FAULT_SHIM: call, which call, errno
  const char* reason;
  bool unnamed_only = false;  // a step only an unnamed file takes
};
void PrintTo(const FailedStep& step, std::ostream* out) { *out << step.fault; }

// The generator makes one create, one fchmod, 40 writes (each line, then its "\n"), one
// fsync, one link (an unnamed file only), one close and one rename; each errno gives a
// message of its own, so the message shows that the fault hit its step.
const FailedStep kFailedSteps[] = {
    {"create:1:13", "Permission denied"},
    {"fchmod:1:1", "Operation not permitted"},
    {"write:1:28", "No space left on device"},
    {"write:21:5", "Input/output error"},  // the 11th line, after 2 MB were written
    {"write:40:27", "File too large"},     // the last "\n"
    {"fsync:1:121", "Remote I/O error"},   // as a network file system reports it
    {"link:1:31", "Too many links", true},
    {"close:1:122", "Disk quota exceeded"},  // as a network file system reports it late
    {"rename:1:30", "Read-only file system"},
};

// Each row with each naming it applies to.
template <typename Row, std::size_t size>
std::vector<std::tuple<Row, Naming>> WithNamings(const Row (&rows)[size]) {
  std::vector<std::tuple<Row, Naming>> cases;
  for (const Row& row : rows) {
    cases.emplace_back(row, Naming::kUnnamed);
    if (!row.unnamed_only) cases.emplace_back(row, Naming::kNamed);
  }
  return cases;
}

// A test name from a FAULT_SHIM setting and a naming.
std::string TestName(std::string fault, Naming naming) {
  for (char& c : fault) c = c == ':' || c == '=' ? '_' : c;
  return fault + "_" + NameOf(naming);
}

class GeneratorFailedStep : public GeneratorFault,
                            public testing::WithParamInterface<std::tuple<FailedStep, Naming>> {};

TEST_P(GeneratorFailedStep, IsReportedAndKeepsTheEarlierFile) {
  const auto [step, naming] = GetParam();
  SKIP_UNLESS_NAMING_WORKS(naming);
  const std::string earlier = "earlier content\n";
  WriteFile(Path("double.in"), earlier);
  const Outcome result = Run(step.fault, naming);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string("generator: cannot write double.in: ") + step.reason + "\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});  // no temporary file left
  EXPECT_EQ(ReadFile(Path("double.in")), earlier);
}

TEST_P(GeneratorFailedStep, IsReportedAndLeavesNothing) {
  const auto [step, naming] = GetParam();
  SKIP_UNLESS_NAMING_WORKS(naming);
  const Outcome result = Run(step.fault, naming);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, std::string("generator: cannot write double.in: ") + step.reason + "\n");
  EXPECT_EQ(Entries(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EachStep, GeneratorFailedStep, testing::ValuesIn(WithNamings(kFailedSteps)),
                         [](const testing::TestParamInfo<std::tuple<FailedStep, Naming>>& info) {
                           return TestName(std::get<0>(info.param).fault, std::get<1>(info.param));
                         });

class GeneratorNaming : public GeneratorFault, public testing::WithParamInterface<Naming> {};

// An interrupted write is retried and a partial one carried on, so the file comes out
// whole: the first line, the 20th line and the last "\n".
TEST_P(GeneratorNaming, InterruptedAndPartialWritesAreCarriedOn) {
  SKIP_UNLESS_NAMING_WORKS(GetParam());
  for (const char* fault : {"write:1:4", "write:1:0", "write:39:0", "write:40:4"}) {
    const Outcome result = Run(fault, GetParam());
    EXPECT_EQ(result.status, 0) << fault;
    EXPECT_EQ(result.out, "") << fault;
    EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256) << fault;
    EXPECT_EQ(Entries(), std::set<std::string>{"double.in"}) << fault;
  }
}

// A temporary name another process has taken is passed over for another one: the
// name the named file is created under, or the one the unnamed file is given.
TEST_P(GeneratorNaming, ATakenTemporaryNameIsPassedOver) {
  SKIP_UNLESS_NAMING_WORKS(GetParam());
  const Outcome result = Run(GetParam() == Naming::kNamed ? "create:1:17" : "link:1:17", GetParam());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
}

// The calls of one replacement, in order, each run of writes as one "write": the bytes
// are on the disk before the file gets its final name, and the rename is flushed after.
TEST_P(GeneratorNaming, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
  SKIP_UNLESS_NAMING_WORKS(GetParam());
  const std::string log = Path("calls.log");
  Setting setting;
  setting.naming = GetParam();
  setting.log = log;
  const Outcome result = Run(setting);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);
  std::vector<std::string> calls;
  std::istringstream lines(ReadFile(log));
  for (std::string call; std::getline(lines, call);) {
    if (calls.empty() || call != "write" || calls.back() != "write") calls.push_back(call);
  }
  const std::vector<std::string> unnamed = {"create unnamed", "fchmod", "write",  "fsync file",
                                            "link",           "close",  "rename", "fsync folder"};
  const std::vector<std::string> named = {"create named", "fchmod", "write",       "fsync file",
                                          "close",        "rename", "fsync folder"};
  EXPECT_EQ(calls, GetParam() == Naming::kUnnamed ? unnamed : named);
}

INSTANTIATE_TEST_SUITE_P(EachNaming, GeneratorNaming, testing::Values(Naming::kUnnamed, Naming::kNamed),
                         [](const testing::TestParamInfo<Naming>& info) { return NameOf(info.param); });

// A signal raised at one step of the replacement, with an earlier double.in in place.
struct SignalledStep {
  const char* step;  // FAULT_SHIM's call and which call
  bool replaced;     // whether double.in holds the new file afterwards
  bool unnamed_only = false;
};
void PrintTo(const SignalledStep& step, std::ostream* out) { *out << step.step; }

// The steps around the temporary file's life: the signal at create comes while the
// file is being made, and is taken as soon as it exists; once the file is on the disk
// (after fsync), signals are held back until it has been renamed into place, so from
// its naming on nothing is removed.
const SignalledStep kSignalledSteps[] = {
    {"create:1", false},    {"write:1", false},  // the start of the write: no byte written yet
    {"write:21", false},                         // the middle: the 11th line, after 2 MB
    {"write:40", false},                         // the end: everything but the last "\n"
    {"fsync:1", false},                          // every byte written
    {"link:1", true, true}, {"close:1", true},  {"rename:1", true},
};

// The parameter: a step with a naming it applies to, and a signal.
using SignalledStepCase = std::tuple<std::tuple<SignalledStep, Naming>, int>;
class GeneratorSignalledStep : public GeneratorFault, public testing::WithParamInterface<SignalledStepCase> {};

TEST_P(GeneratorSignalledStep, RemovesTheTemporaryFileAndEndsBySignal) {
  const auto [step_and_naming, signal] = GetParam();
  const auto [step, naming] = step_and_naming;
  SKIP_UNLESS_NAMING_WORKS(naming);
  const std::string earlier = "earlier content\n";
  WriteFile(Path("double.in"), earlier);
  const Outcome result = Run(std::string(step.step) + ":kill=" + std::to_string(signal), naming);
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
                         testing::Combine(testing::ValuesIn(WithNamings(kSignalledSteps)),
                                          testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         [](const auto& info) {
                           const auto& step_and_naming = std::get<0>(info.param);
                           return TestName(std::get<0>(step_and_naming).step, std::get<1>(step_and_naming)) + "_" +
                                  sigabbrev_np(std::get<1>(info.param));
                         });

// Every catchable signal whose default action ends the process, raised in the middle
// of the write (the 11th line), with core dumps allowed: the temporary file is removed,
// the earlier file kept, and the program ends by that signal with a core dump exactly
// where a program at the signal's default action dumps one here. SIGXFSZ is ignored
// instead, so that a file-size limit gives an error: the write goes on.
class GeneratorFatalSignal : public GeneratorFault, public testing::WithParamInterface<std::tuple<int, Naming>> {};

TEST_P(GeneratorFatalSignal, RemovesTheTemporaryFileAndEndsBySignal) {
  const auto [signal, naming] = GetParam();
  SKIP_UNLESS_NAMING_WORKS(naming);
  const std::string earlier = "earlier content\n";
  WriteFile(Path("double.in"), earlier);
  Setting setting;
  setting.fault = "write:21:kill=" + std::to_string(signal);
  setting.naming = naming;
  setting.cores = true;
  const Outcome result = Run(setting);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(EntriesButCores(), std::set<std::string>{"double.in"});  // no temporary file left
  if (signal == SIGXFSZ) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);
    return;
  }
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.signal, signal);
  EXPECT_EQ(result.core, DefaultDumpsCore(signal));
  EXPECT_EQ(ReadFile(Path("double.in")), earlier);
}

std::vector<int> FatalSignals() {
  return {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,  SIGABRT,      SIGBUS,  SIGFPE,  SIGUSR1,
          SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,  SIGSTKFLT,    SIGXCPU, SIGXFSZ, SIGVTALRM,
          SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
}

INSTANTIATE_TEST_SUITE_P(EachSignal, GeneratorFatalSignal,
                         testing::Combine(testing::ValuesIn(FatalSignals()),
                                          testing::Values(Naming::kUnnamed, Naming::kNamed)),
                         [](const testing::TestParamInfo<std::tuple<int, Naming>>& info) {
                           const int signal = std::get<0>(info.param);
                           std::string name =
                               signal >= SIGRTMIN ? "RT" + std::to_string(signal - SIGRTMIN) : sigabbrev_np(signal);
                           return name + "_" + NameOf(std::get<1>(info.param));
                         });

// SIGKILL cannot be caught; an unnamed temporary file disappears with the process, at
// the start, the middle and the end of the write.
TEST_F(GeneratorFault, KilledWhileWritingAnUnnamedFileLeavesNothing) {
  SKIP_UNLESS_NAMING_WORKS(Naming::kUnnamed);
  for (const char* step : {"write:1", "write:21", "write:40", "fsync:1"}) {
    const std::string earlier = "earlier content\n";
    WriteFile(Path("double.in"), earlier);
    const Outcome result = Run(std::string(step) + ":kill=9", Naming::kUnnamed);
    EXPECT_EQ(result.signal, SIGKILL) << step;
    EXPECT_EQ(Entries(), std::set<std::string>{"double.in"}) << step;
    EXPECT_EQ(ReadFile(Path("double.in")), earlier) << step;
    ASSERT_EQ(unlink(Path("double.in").c_str()), 0);
    EXPECT_EQ(Run(std::string(step) + ":kill=9", Naming::kUnnamed).signal, SIGKILL) << step;
    EXPECT_EQ(Entries(), std::set<std::string>{}) << step;
  }
}

TEST_P(GeneratorNaming, SignalWithNoEarlierFileLeavesNothing) {
  SKIP_UNLESS_NAMING_WORKS(GetParam());
  const Outcome result = Run("write:21:kill=15", GetParam());
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Entries(), std::set<std::string>{});
}

// A signal the program was started with ignored stays ignored: the write goes on.
TEST_P(GeneratorNaming, IgnoredSignalsAreStillIgnored) {
  SKIP_UNLESS_NAMING_WORKS(GetParam());
  for (const int signal : {SIGHUP, SIGQUIT, SIGPIPE}) {
    Setting setting;
    setting.fault = "write:21:kill=" + std::to_string(signal);
    setting.naming = GetParam();
    setting.ignored_signal = signal;
    const Outcome result = Run(setting);
    EXPECT_EQ(result.status, 0) << sigabbrev_np(signal);
    EXPECT_EQ(result.out, "") << sigabbrev_np(signal);
    EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256) << sigabbrev_np(signal);
    EXPECT_EQ(Entries(), std::set<std::string>{"double.in"}) << sigabbrev_np(signal);
  }
}

// Without /proc/self/fd an unnamed file could not be given a name, so the generator
// gives it up at once for a named one.
TEST_F(GeneratorFault, WithoutProcTheTemporaryFileIsNamed) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's runtime reads /proc";
#endif
  SKIP_UNLESS_NAMING_WORKS(Naming::kUnnamed);
  const std::string log = Path("calls.log");
  Setting setting;
  setting.log = log;
  setting.hide_proc = true;
  const Outcome result = Run(setting);
  if (result.status == kCannotHideProc) GTEST_SKIP() << "cannot mount over /proc in a mount namespace of its own";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);
  EXPECT_EQ(Entries(), (std::set<std::string>{"calls.log", "double.in"}));
  std::string calls = ReadFile(log);
  EXPECT_EQ(calls.substr(0, calls.find("fchmod")), "create unnamed\nclose\ncreate named\n");
}

}  // namespace
