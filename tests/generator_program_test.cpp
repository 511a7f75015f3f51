// The real generator program, run in a fresh temporary folder per test.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "temp_folder.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using test_support::Outcome;
using test_support::ReadFile;
using test_support::Sha256;
using test_support::WriteFile;
using test_data::kDoubleInSha256;
using test_data::kDoubleInSize;

// Each test calls Run, then checks the exit status, the merged output, the names left in the
// folder and the bytes of double.in. A failing run must leave the folder as it found it, so names
// and content are checked as well as the message.
class GeneratorProgram : public test_support::TempFolderTest {
 protected:
  GeneratorProgram() : TempFolderTest("generator_test") {}

  // Runs the generator in the folder with umask 027 and, if file_size_limit >= 0,
  // that limit on file sizes (SIGXFSZ ignored, so writes fail with EFBIG instead);
  // stdout and stderr together come back in Outcome::out.
  Outcome Run(long long file_size_limit = -1) const {
    test_support::ProgramRun run;
    run.path = GENERATOR_PATH;
    // With both streams merged, one empty out shows that neither stdout nor stderr got any text.
    run.err_to_out = true;
    run.folder = folder_;
    // The limit is captured by value, so the callback does not depend on Run's parameter. The
    // fixed umask makes the expected file mode independent of the caller's.
    run.before_exec = [file_size_limit] {
      umask(027);
      if (file_size_limit >= 0) {
        // An ignored signal stays ignored across exec. With the default action, SIGXFSZ would kill
        // the generator before it could report the error.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        // 127 matches neither status the tests expect, 0 or 1, so a failed setup cannot pass for a
        // result of the generator.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
    };
    return test_support::RunProgram(run);
  }
};

TEST_F(GeneratorProgram, WritesTheFileSilently) {
  const Outcome result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
  struct stat info {};
  ASSERT_EQ(stat(Path("double.in").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, kDoubleInSize);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so these must be clear
  // too.
  EXPECT_EQ(info.st_mode & 07777, 0640u);  // 0666 less the umask 027
  EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);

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
  // Compared inside EXPECT_TRUE so that a mismatch does not print the whole content, which is over
  // 1 MiB.
  EXPECT_TRUE(ReadFile(Path("double.in")) == first);
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
}

TEST_F(GeneratorProgram, ReplacesALongerFile) {
  // Overwriting in place without truncating would leave 1000 'q' bytes at the end and change the
  // hash.
  WriteFile(Path("double.in"), std::string(kDoubleInSize + 1000, 'q'));
  const Outcome result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
}

TEST_F(GeneratorProgram, FolderInTheWayIsReportedAndLeftAlone) {
  ASSERT_EQ(mkdir(Path("double.in").c_str(), 0755), 0);
  // The file inside makes the folder non-empty and shows afterwards that its content was not
  // touched.
  WriteFile(Path("double.in/keep"), "kept\n");
  const Outcome result = Run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "generator: cannot write double.in: Is a directory\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});  // no temporary file left
  EXPECT_EQ(ReadFile(Path("double.in/keep")), "kept\n");
}

TEST_F(GeneratorProgram, FileSizeLimitIsReportedAndEarlierFileKept) {
  const std::string earlier = "earlier content\n";
  WriteFile(Path("double.in"), earlier);
  const Outcome result = Run(1 << 20);  // the write stops after 1 MiB
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "generator: cannot write double.in: File too large\n");
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
  EXPECT_EQ(ReadFile(Path("double.in")), earlier);
}

TEST_F(GeneratorProgram, FileSizeLimitWithNoEarlierFileLeavesNothing) {
  const Outcome result = Run(kDoubleInSize - 1);  // only the last newline is refused
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "generator: cannot write double.in: File too large\n");
  EXPECT_EQ(Entries(), std::set<std::string>{});
}

}  // namespace
