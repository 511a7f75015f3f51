// The real generator program, run in a fresh temporary folder per test.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr long long kFileSize = 27230926;
constexpr const char* kFileSha256 = "bd774387a0aa23e5c8ecf24fb3a6475051fd1ffe92fa8d3d2bdc2dbfce3c5bb7";

struct RunResult {
  int status;          // exit status, or -1 when the program did not exit normally
  std::string output;  // stdout and stderr together
};

class GeneratorProgram : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/generator_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Runs the generator in the folder with umask 027 and, if file_size_limit >= 0,
  // that limit on file sizes (SIGXFSZ ignored, so writes fail with EFBIG instead).
  RunResult Run(long long file_size_limit = -1) const {
    const std::string log = folder_ + ".log";
    const pid_t pid = fork();
    if (pid == 0) {
      const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log_fd < 0 || dup2(log_fd, 1) < 0 || dup2(log_fd, 2) < 0 || chdir(folder_.c_str()) != 0) _exit(127);
      close(log_fd);
      umask(027);
      if (file_size_limit >= 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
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

TEST_F(GeneratorProgram, WritesTheFileSilently) {
  const RunResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
  struct stat info {};
  ASSERT_EQ(stat(Path("double.in").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, kFileSize);
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // 0666 less the umask 027
  EXPECT_EQ(Sha256(Path("double.in")), kFileSha256);

  const std::string content = ReadFile(Path("double.in"));
  int lines = 0;
  for (const char c : content) lines += c == '\n';
  EXPECT_EQ(lines, 20);
  EXPECT_EQ(content.back(), '\n');
}

TEST_F(GeneratorProgram, TwoRunsWriteTheSameBytes) {
  ASSERT_EQ(Run().status, 0);
  const std::string first = ReadFile(Path("double.in"));
  ASSERT_EQ(Run().status, 0);
  EXPECT_TRUE(ReadFile(Path("double.in")) == first);
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
}

TEST_F(GeneratorProgram, ReplacesALongerFile) {
  WriteFile(Path("double.in"), std::string(kFileSize + 1000, 'q'));
  const RunResult result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(Sha256(Path("double.in")), kFileSha256);
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
}

TEST_F(GeneratorProgram, FolderInTheWayIsReportedAndLeftAlone) {
  ASSERT_EQ(mkdir(Path("double.in").c_str(), 0755), 0);
  WriteFile(Path("double.in/keep"), "kept\n");
  const RunResult result = Run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "generator: cannot write double.in: Is a directory\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});  // no temporary file left
  EXPECT_EQ(ReadFile(Path("double.in/keep")), "kept\n");
}

TEST_F(GeneratorProgram, FileSizeLimitIsReportedAndEarlierFileKept) {
  const std::string earlier = "earlier content\n";
  WriteFile(Path("double.in"), earlier);
  const RunResult result = Run(1 << 20);  // the write stops after 1 MiB
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "generator: cannot write double.in: File too large\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
  EXPECT_EQ(ReadFile(Path("double.in")), earlier);
}

TEST_F(GeneratorProgram, FileSizeLimitWithNoEarlierFileLeavesNothing) {
  const RunResult result = Run(kFileSize - 1);  // only the last newline is refused
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "generator: cannot write double.in: File too large\n");
  EXPECT_EQ(Entries(), std::set<std::string>{});
}

}  // namespace
