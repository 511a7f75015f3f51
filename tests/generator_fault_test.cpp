// The real generator with one step of writing double.in made to fail by the preloaded
// fault shim (tests/fault_shim.cpp): creating the temporary file, setting its mode,
// writing, closing and renaming it. Each failure is reported in one line with status
// 1, leaves an earlier double.in as it was and leaves no temporary file; interrupted
// and partial writes are carried on to the same file as a clean run.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

namespace {

constexpr const char* kFileSha256 = "bd774387a0aa23e5c8ecf24fb3a6475051fd1ffe92fa8d3d2bdc2dbfce3c5bb7";

struct RunResult {
  int status;          // exit status, or -1 when the program did not exit normally
  std::string output;  // stdout and stderr together
};

class GeneratorFault : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/generator_fault.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs the generator in the folder with the shim preloaded and FAULT_SHIM=fault.
  RunResult Run(const std::string& fault) const {
    const std::string log = folder_ + ".log";
    const pid_t pid = fork();
    if (pid == 0) {
      const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log_fd < 0 || dup2(log_fd, 1) < 0 || dup2(log_fd, 2) < 0 || chdir(folder_.c_str()) != 0) _exit(127);
      close(log_fd);
      setenv("LD_PRELOAD", FAULT_SHIM_PATH, 1);
      setenv("FAULT_SHIM", fault.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
      // The shim is loaded ahead of the sanitizer runtime; it only forwards calls.
      const char* options = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":verify_asan_link_order=0").c_str(), 1);
#endif
      execl(GENERATOR_PATH, GENERATOR_PATH, static_cast<char*>(nullptr));
      _exit(127);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    RunResult result{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, ReadFile(log)};
    unlink(log.c_str());
    return result;
  }

  // Names in the folder, without "." and "..".
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    DIR* dir = opendir(folder_.c_str());
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
    return names;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }
  static std::string Sha256(const std::string& path) {
    FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
    char digest[65] = {};
    const bool read = pipe && std::fscanf(pipe, "%64s", digest) == 1;
    if (pipe) pclose(pipe);
    return read ? digest : "";
  }

  std::string folder_;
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
  const RunResult result = Run(GetParam().fault);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, std::string("generator: cannot write double.in: ") + GetParam().reason + "\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});  // no temporary file left
  EXPECT_EQ(ReadFile(Path("double.in")), earlier);
}

TEST_P(GeneratorFailedStep, IsReportedAndLeavesNothing) {
  const RunResult result = Run(GetParam().fault);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, std::string("generator: cannot write double.in: ") + GetParam().reason + "\n");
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
    const RunResult result = Run(fault);
    EXPECT_EQ(result.status, 0) << fault;
    EXPECT_EQ(result.output, "") << fault;
    EXPECT_EQ(Sha256(Path("double.in")), kFileSha256) << fault;
    EXPECT_EQ(Entries(), std::set<std::string>{"double.in"}) << fault;
  }
}

}  // namespace
