// The real generator program, run in a fresh temporary folder per test.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/command_line_cases.hpp"
#include "tests/testing/temp_folder.hpp"
#include "tests/testing/test_data.hpp"

namespace {

using test_data::kDoubleInSha256;
using test_data::kDoubleInSize;
using test_support::Outcome;
using test_support::ReadFile;
using test_support::Sha256;
using test_support::WriteFile;

// The user an ordinary-user run takes when the tests run as root: nobody.
constexpr uid_t kOrdinaryId = 65534;
// The status of a child that could not become kOrdinaryId.
constexpr int kCannotDropRoot = 125;

class GeneratorProgram : public test_support::TempFolderTest {
 protected:
  GeneratorProgram() : TempFolderTest("generator_test") {}

  // Runs the generator in the folder with umask 027 and, if file_size_limit >= 0,
  // that limit on file sizes (SIGXFSZ at its default action, which ends the program
  // unless it ignores the signal); as an ordinary user if ordinary_user and the tests
  // run as root (else as the tests' user); with its address space capped at
  // address_space_kib KiB unless that is 0. stdout and stderr together come back in
  // Outcome::out.
  Outcome Run(long long file_size_limit = -1, bool ordinary_user = false, rlim_t address_space_kib = 0) const {
    test_support::ProgramRun run;
    run.path = GENERATOR_PATH;
    run.err_to_out = true;
    run.folder = folder_;
    run.before_exec = [file_size_limit, ordinary_user, address_space_kib] {
      umask(027);
      if (address_space_kib != 0) {
        const rlimit limit{address_space_kib << 10, address_space_kib << 10};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
      }
      if (file_size_limit >= 0) {
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      }
      if (ordinary_user && geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(kOrdinaryId) != 0 || setuid(kOrdinaryId) != 0)) {
        _exit(kCannotDropRoot);
      }
    };
    return test_support::RunProgram(run);
  }

  // Every entry under the folder, one line each, by its path from the folder: a link
  // as "name -> target" (the folder's own path shown as "$T"), a folder as "name/", a
  // file as "name MODE new" when it holds the generator's file, else with its content
  // quoted; a FIFO or socket as "name MODE fifo" or "name MODE socket".
  std::set<std::string> Tree() const {
    std::set<std::string> lines;
    Describe("", &lines);
    return lines;
  }

 private:
  void Describe(const std::string& prefix, std::set<std::string>* lines) const {
    DIR* dir = opendir((folder_ + "/" + prefix).c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
      const std::string name = prefix + entry->d_name;
      if (std::string(entry->d_name) == "." || std::string(entry->d_name) == "..") continue;
      struct stat info {};
      ASSERT_EQ(lstat(Path(name).c_str(), &info), 0);
      if (S_ISLNK(info.st_mode)) {
        char target[PATH_MAX] = {};
        ASSERT_GT(readlink(Path(name).c_str(), target, sizeof target - 1), 0);
        std::string shown = target;
        if (shown.rfind(folder_, 0) == 0) shown.replace(0, folder_.size(), "$T");
        lines->insert(name + " -> " + shown);
      } else if (S_ISDIR(info.st_mode)) {
        lines->insert(name + "/");
        Describe(name + "/", lines);
      } else {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        std::string line = name + " " + mode + " ";
        if (S_ISFIFO(info.st_mode)) {
          line += "fifo";
        } else if (S_ISSOCK(info.st_mode)) {
          line += "socket";
        } else if (info.st_size == kDoubleInSize && Sha256(Path(name)) == kDoubleInSha256) {
          line += "new";
        } else {
          line += '\'';
          line += ReadFile(Path(name));
          line += '\'';
        }
        lines->insert(line);
      }
    }
    closedir(dir);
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
  EXPECT_TRUE(ReadFile(Path("double.in")) == first);
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
}

TEST_F(GeneratorProgram, ReplacesALongerFile) {
  WriteFile(Path("double.in"), std::string(kDoubleInSize + 1000, 'q'));
  const Outcome result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256);
  EXPECT_EQ(Entries(), std::set<std::string>{"double.in"});
}

TEST_F(GeneratorProgram, FolderInTheWayIsReportedAndLeftAlone) {
  ASSERT_EQ(mkdir(Path("double.in").c_str(), 0755), 0);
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

// --help and --version answer on standard output, writing no double.in; any other
// argument is refused.
class GeneratorCommandLine : public test_support::CommandLineTest {};

TEST_P(GeneratorCommandLine, AnswersOrRefusesWithoutWritingTheFile) { Check(GENERATOR_PATH); }

INSTANTIATE_TEST_SUITE_P(
    EachCase, GeneratorCommandLine,
    testing::ValuesIn(test_support::CommandLineCases("generator", PROJECT_VERSION,
                                                     "Usage: generator\n       generator --help | --version\n\n")),
    [](const testing::TestParamInfo<test_support::CommandLineCase>& info) { return info.param.name; });

// Set-up helpers for the cases below; each aborts the set-up (a fatal failure) when
// the file system refuses.
void MakeFile(const std::string& path, mode_t mode) {
  WriteFile(path, "earlier\n");
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}
void MakeLink(const std::string& path, const std::string& target) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}
void MakeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }
void MakeFifo(const std::string& path) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), 0600), 0) << path;  // whatever the tests' umask
}
// A Unix socket bound at path; the socket is closed, its file stays.
void MakeSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  close(fd);
  ASSERT_EQ(bound, 0) << path;
  ASSERT_EQ(chmod(path.c_str(), 0600), 0) << path;
}

// Reads a pipe's read end to its end on a thread of its own, so that a generator
// writing into the pipe never waits for the test. The reading ends once every write
// end is closed: write_end (a write end this test holds, or -1) by Finish, the
// others by their owners. Owns both descriptors.
class PipeReader {
 public:
  PipeReader(int read_end, int write_end) : read_end_(read_end), write_end_(write_end) {
    thread_ = std::thread([this] { received_ = test_support::ReadAll(read_end_); });
  }
  ~PipeReader() { Finish(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Every byte written into the pipe, once its writers have closed it.
  const std::string& Finish() {
    if (thread_.joinable()) {
      if (write_end_ >= 0) close(write_end_);
      thread_.join();
      close(read_end_);
    }
    return received_;
  }

 private:
  int read_end_;
  int write_end_;
  std::thread thread_;
  std::string received_;
};

// Both ends of the FIFO at path, neither waiting for the other: the reading end first,
// without waiting for a writer, then the writing end, which that reader lets open at
// once. The reading end waits for data afterwards; holding the writing end keeps its
// reads from ending before the generator has opened the FIFO.
void OpenFifo(const std::string& path, int* read_end, int* write_end) {
  *read_end = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(*read_end, 0) << path;
  ASSERT_EQ(fcntl(*read_end, F_SETFL, 0), 0);
  *write_end = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(*write_end, 0) << path;
}

// An earlier double.in as a user may have set it up, and what a run makes of it.
struct ExistingFile {
  const char* name;
  void (*set_up)(const std::string& folder);  // folder: the working folder
  bool ordinary_user;                         // run as a user whom file permissions bind (not root)
  int status;
  const char* message;
  std::set<std::string> tree;  // GeneratorProgram::Tree() afterwards
  // A FIFO (path from the folder) read to its end while the generator runs; what it
  // received is then written to the file "received" in the folder with mode 0600.
  const char* fifo = nullptr;
  const char* device = nullptr;  // a character device outside the folder, which must stay one
};
void PrintTo(const ExistingFile& c, std::ostream* out) { *out << c.name; }

// The mode of a file the generator makes is 0640 (0666 less the umask 027); an
// earlier file's mode differs from that wherever it is kept.
const ExistingFile kExistingFiles[] = {
    {"Symlink",
     [](const std::string& f) {
       MakeFile(f + "/real", 0604);
       MakeLink(f + "/double.in", "real");
     },
     false,
     0,
     "",
     {"double.in -> real", "real 0604 new"}},
    {"DanglingSymlink",
     [](const std::string& f) { MakeLink(f + "/double.in", "real"); },
     false,
     0,
     "",
     {"double.in -> real", "real 0640 new"}},
    {"SymlinkIntoAnotherFolder",
     [](const std::string& f) {
       MakeFolder(f + "/data");
       MakeFile(f + "/data/real", 0604);
       MakeLink(f + "/double.in", "data/real");
     },
     false,
     0,
     "",
     {"double.in -> data/real", "data/", "data/real 0604 new"}},
    {"ChainOfLinksEachFromItsOwnFolder",
     [](const std::string& f) {
       MakeFolder(f + "/a");
       MakeFolder(f + "/b");
       MakeFile(f + "/b/real", 0604);
       MakeLink(f + "/a/link", "../b/real");
       MakeLink(f + "/double.in", "a/link");
     },
     false,
     0,
     "",
     {"double.in -> a/link", "a/", "a/link -> ../b/real", "b/", "b/real 0604 new"}},
    {"AbsoluteSymlinkToADanglingOne",
     [](const std::string& f) {
       MakeFolder(f + "/a");
       MakeLink(f + "/a/link", "real");
       MakeLink(f + "/double.in", f + "/a/link");
     },
     false,
     0,
     "",
     {"double.in -> $T/a/link", "a/", "a/link -> real", "a/real 0640 new"}},
    {"SymlinkLoop",
     [](const std::string& f) { MakeLink(f + "/double.in", "double.in"); },
     false,
     1,
     "generator: cannot write double.in: Too many levels of symbolic links\n",
     {"double.in -> double.in"}},
    {"Mode0600Kept",
     [](const std::string& f) { MakeFile(f + "/double.in", 0600); },
     false,
     0,
     "",
     {"double.in 0600 new"}},
    {"ReadOnlyFile",
     [](const std::string& f) { MakeFile(f + "/double.in", 0444); },
     true,
     1,
     "generator: cannot write double.in: Permission denied\n",
     {"double.in 0444 'earlier\n'"}},
    {"SymlinkToAReadOnlyFile",
     [](const std::string& f) {
       MakeFile(f + "/real", 0444);
       MakeLink(f + "/double.in", "real");
     },
     true,
     1,
     "generator: cannot write double.in: Permission denied\n",
     {"double.in -> real", "real 0444 'earlier\n'"}},
    {"WritableFileInAReadOnlyFolder",  // the temporary file cannot be made beside it
     [](const std::string& f) {
       MakeFile(f + "/double.in", 0644);
       ASSERT_EQ(chmod(f.c_str(), 0555), 0);
     },
     true,
     1,
     "generator: cannot write double.in: Permission denied\n",
     {"double.in 0644 'earlier\n'"}},
    // A device, FIFO or socket is written into, as an ordinary open would, not replaced.
    // /dev/null as an ordinary user, who cannot make files in /dev: a generator that
    // replaced the device would fail here instead of doing so.
    {"SymlinkToDevNull",
     [](const std::string& f) { MakeLink(f + "/double.in", "/dev/null"); },
     true,
     0,
     "",
     {"double.in -> /dev/null"},
     nullptr,
     "/dev/null"},
    {"Fifo",
     [](const std::string& f) { MakeFifo(f + "/double.in"); },
     false,
     0,
     "",
     {"double.in 0600 fifo", "received 0600 new"},
     "double.in"},
    {"SymlinkToAFifo",
     [](const std::string& f) {
       MakeFifo(f + "/pipe");
       MakeLink(f + "/double.in", "pipe");
     },
     false,
     0,
     "",
     {"double.in -> pipe", "pipe 0600 fifo", "received 0600 new"},
     "pipe"},
    {"Socket",  // which a file cannot be opened on
     [](const std::string& f) { MakeSocket(f + "/double.in"); },
     false,
     1,
     "generator: cannot write double.in: No such device or address\n",
     {"double.in 0600 socket"}},
};

class GeneratorExistingFile : public GeneratorProgram, public testing::WithParamInterface<ExistingFile> {};

TEST_P(GeneratorExistingFile, IsWrittenAsSetUp) {
  const ExistingFile& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(c.set_up(folder_));
  if (c.ordinary_user && geteuid() == 0) {
    // The files are the ordinary user's own, as in that user's folder.
    ASSERT_EQ(std::system(("chown -hR 65534:65534 '" + folder_ + "'").c_str()), 0);
  }
  std::optional<PipeReader> reader;
  if (c.fifo) {
    int read_end = -1;
    int write_end = -1;
    ASSERT_NO_FATAL_FAILURE(OpenFifo(Path(c.fifo), &read_end, &write_end));
    reader.emplace(read_end, write_end);
  }
  const Outcome result = Run(-1, c.ordinary_user);
  ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);  // so that the folder can be removed
  if (reader) {
    WriteFile(Path("received"), reader->Finish());
    ASSERT_EQ(chmod(Path("received").c_str(), 0600), 0);
  }
  if (result.status == kCannotDropRoot) GTEST_SKIP() << "cannot run the generator as uid 65534 (setuid refused)";
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, c.message);
  EXPECT_EQ(Tree(), c.tree);  // also: no temporary file left in any folder
  if (c.device) {
    struct stat info {};
    ASSERT_EQ(stat(c.device, &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << c.device;
  }
}

INSTANTIATE_TEST_SUITE_P(EachCase, GeneratorExistingFile, testing::ValuesIn(kExistingFiles),
                         [](const testing::TestParamInfo<ExistingFile>& info) { return info.param.name; });

// /dev/stdout leads through /proc/self/fd/1 to whatever standard output is, here a
// pipe, whose link text names no file: the bytes go into the pipe.
TEST_F(GeneratorProgram, SymlinkToStandardOutputWritesIntoAPipe) {
  ASSERT_NO_FATAL_FAILURE(MakeLink(Path("double.in"), "/dev/stdout"));
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  PipeReader reader(ends[0], -1);
  test_support::ProgramRun run;
  run.path = GENERATOR_PATH;
  run.folder = folder_;
  run.out = ends[1];  // closed by RunProgram, so the reading ends with the generator
  const Outcome result = test_support::RunProgram(run);
  WriteFile(Path("received"), reader.Finish());
  ASSERT_EQ(chmod(Path("received").c_str(), 0600), 0);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Tree(), (std::set<std::string>{"double.in -> /dev/stdout", "received 0600 new"}));
}

// Standard output is a file another program opened and then deleted: the links under
// /proc/self/fd are the system's to follow, to the open file, whatever their text
// ("/.../gone.txt (deleted)") says. Reached by each of the usual names.
TEST_F(GeneratorProgram, SymlinkToStandardOutputWritesIntoADeletedFile) {
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    ASSERT_NO_FATAL_FAILURE(MakeLink(Path("double.in"), name));
    const int out = open(Path("gone.txt").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    ASSERT_EQ(unlink(Path("gone.txt").c_str()), 0);
    const int kept = dup(out);
    test_support::ProgramRun run;
    run.path = GENERATOR_PATH;
    run.folder = folder_;
    run.out = out;  // closed by RunProgram
    const Outcome result = test_support::RunProgram(run);
    WriteFile(Path("received"), test_support::ReadAll(kept));
    close(kept);
    ASSERT_EQ(chmod(Path("received").c_str(), 0600), 0);
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_EQ(result.err, "") << name;
    EXPECT_EQ(Tree(), (std::set<std::string>{std::string("double.in -> ") + name, "received 0600 new"})) << name;
    ASSERT_EQ(unlink(Path("double.in").c_str()), 0);
    ASSERT_EQ(unlink(Path("received").c_str()), 0);
  }
}

// Standard output is a regular file: /dev/stdout is written into as an ordinary open
// of it would, so the file that standard output is open on (the same inode) holds
// the new bytes alone, its longer earlier content cut off.
TEST_F(GeneratorProgram, SymlinkToStandardOutputWritesIntoAFileInPlace) {
  ASSERT_NO_FATAL_FAILURE(MakeLink(Path("double.in"), "/dev/stdout"));
  ASSERT_NO_FATAL_FAILURE(MakeFile(Path("out.txt"), 0600));
  WriteFile(Path("out.txt"), std::string(kDoubleInSize + 1000, 'q'));
  struct stat before {};
  ASSERT_EQ(stat(Path("out.txt").c_str(), &before), 0);
  test_support::ProgramRun run;
  run.path = GENERATOR_PATH;
  run.folder = folder_;
  run.out = open(Path("out.txt").c_str(), O_WRONLY | O_CLOEXEC);  // closed by RunProgram
  ASSERT_GE(run.out, 0);
  const Outcome result = test_support::RunProgram(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Tree(), (std::set<std::string>{"double.in -> /dev/stdout", "out.txt 0600 new"}));
  struct stat after {};
  ASSERT_EQ(stat(Path("out.txt").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A file-size limit met through /dev/stdout, a file written in place, is reported as
// any other write error rather than ending the run by SIGXFSZ.
TEST_F(GeneratorProgram, FileSizeLimitThroughStandardOutputIsReported) {
  ASSERT_NO_FATAL_FAILURE(MakeLink(Path("double.in"), "/dev/stdout"));
  ASSERT_NO_FATAL_FAILURE(MakeFile(Path("out.txt"), 0600));
  test_support::ProgramRun run;
  run.path = GENERATOR_PATH;
  run.folder = folder_;
  run.out = open(Path("out.txt").c_str(), O_WRONLY | O_CLOEXEC);  // closed by RunProgram
  ASSERT_GE(run.out, 0);
  run.before_exec = [] {
    const rlimit limit{1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  };
  const Outcome result = test_support::RunProgram(run);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "generator: cannot write double.in: File too large\n");
}

// A link in a sticky, world-writable folder such as /tmp, which the generator runs in
// as root, and what it makes of it. The folder is root's unless said otherwise; the
// links listed as planted are made another user's (uid 65534), as if that user had
// made them there to have root write over private/victim.
struct SharedFolderLink {
  const char* name;
  mode_t folder_mode;
  bool folder_of_planter;  // the folder is the planter's own
  void (*set_up)(const std::string& folder);
  std::vector<const char*> planted;  // links (paths from the folder) given to uid 65534
  bool followed;
};
void PrintTo(const SharedFolderLink& c, std::ostream* out) { *out << c.name; }

// private/victim, root's file that a planted link aims at.
void MakeVictim(const std::string& folder) {
  ASSERT_EQ(mkdir((folder + "/private").c_str(), 0700), 0);
  ASSERT_NO_FATAL_FAILURE(MakeFile(folder + "/private/victim", 0600));
}

const SharedFolderLink kSharedFolderLinks[] = {
    {"PlantedLinkIsRefused",
     01777,
     false,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", f + "/private/victim");
     },
     {"double.in"},
     false},
    {"PlantedRelativeLinkIsRefused",
     01777,
     false,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", "private/victim");
     },
     {"double.in"},
     false},
    {"OwnLinkIsFollowed",
     01777,
     false,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", "private/victim");
     },
     {},
     true},
    {"LinkOfTheFolderOwnerIsFollowed",
     01777,
     true,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", "private/victim");
     },
     {"double.in"},
     true},
    {"PlantedLinkFurtherOnIsRefused",
     01777,
     false,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", "hop");
       MakeLink(f + "/hop", "private/victim");
     },
     {"hop"},
     false},
    {"PlantedLinkToAFolderIsRefused",
     01777,
     false,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", "into/victim");
       MakeLink(f + "/into", "private");
     },
     {"into"},
     false},
    {"PlantedLinkToADeviceIsRefused",
     01777,
     false,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", "/dev/null");
     },
     {"double.in"},
     false},
    {"PlantedLinkInAFolderNotStickyIsFollowed",
     0777,
     false,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", "private/victim");
     },
     {"double.in"},
     true},
    {"PlantedLinkInAFolderNotWorldWritableIsFollowed",
     01775,
     false,
     [](const std::string& f) {
       MakeVictim(f);
       MakeLink(f + "/double.in", "private/victim");
     },
     {"double.in"},
     true},
};

class GeneratorSharedFolderLink : public GeneratorProgram, public testing::WithParamInterface<SharedFolderLink> {};

// Refused the way Linux refuses such a link under fs.protected_symlinks = 1, whatever
// that setting is here: Permission denied, status 1, nothing changed anywhere.
TEST_P(GeneratorSharedFolderLink, IsFollowedOrRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links that another user owns";
  const SharedFolderLink& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(c.set_up(folder_));
  for (const char* link : c.planted) ASSERT_EQ(lchown(Path(link).c_str(), kOrdinaryId, kOrdinaryId), 0) << link;
  if (c.folder_of_planter) {
    ASSERT_EQ(chown(folder_.c_str(), kOrdinaryId, kOrdinaryId), 0);
  }
  ASSERT_EQ(chmod(folder_.c_str(), c.folder_mode), 0);
  const std::set<std::string> before = Tree();
  const Outcome result = Run();
  ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  if (c.followed) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    std::set<std::string> replaced = before;
    ASSERT_EQ(replaced.erase("private/victim 0600 'earlier\n'"), 1u);
    replaced.insert("private/victim 0600 new");
    EXPECT_EQ(Tree(), replaced);
  } else {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "generator: cannot write double.in: Permission denied\n");
    EXPECT_EQ(Tree(), before);  // also: no temporary file left in any folder
  }
}

INSTANTIATE_TEST_SUITE_P(EachCase, GeneratorSharedFolderLink, testing::ValuesIn(kSharedFolderLinks),
                         [](const testing::TestParamInfo<SharedFolderLink>& info) { return info.param.name; });

// Under a cap on its address space, from the least that lets the loader start it up to
// more than a whole run needs: each run either writes the file or reports running out
// of memory with status 1, the earlier file kept; never an abort (as std::bad_alloc
// that finds no memory to be thrown in would end). The caps go in steps of one page
// for the first 64 pages, where the C and C++ runtimes start, then of 1 MiB and three
// pages, so that they meet the allocations at ever other offsets.
TEST_F(GeneratorProgram, UnderAnAddressSpaceCapWritesTheFileOrReportsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a cap on the address space leaves AddressSanitizer no room for its shadow memory";
#endif
  constexpr int kLoaderFails = 127;  // the loader's status when it cannot map a library
  constexpr rlim_t kPageKib = 4;
  // The least cap that starts the program, in pages: the loader fails at low and not
  // at high, which ends as the least page count it does not fail at.
  rlim_t low = (1 << 10) / kPageKib;
  rlim_t high = (256 << 10) / kPageKib;
  ASSERT_EQ(Run(-1, false, low * kPageKib).status, kLoaderFails);
  ASSERT_NE(Run(-1, false, high * kPageKib).status, kLoaderFails);
  while (high - low > 1) {
    const rlim_t middle = low + (high - low) / 2;
    (Run(-1, false, middle * kPageKib).status == kLoaderFails ? low : high) = middle;
  }
  const std::string earlier = "earlier content\n";
  int reports = 0;
  int runs = 0;
  for (rlim_t kib = high * kPageKib, step = kPageKib, full_runs = 0; full_runs < 2; kib += step, ++runs) {
    if (runs == 64) step = 1024 + 3 * kPageKib;
    WriteFile(Path("double.in"), earlier);
    const Outcome result = Run(-1, false, kib);
    if (result.status == 0) {
      ++full_runs;
      EXPECT_EQ(result.out, "") << kib << " KiB";
      EXPECT_EQ(Sha256(Path("double.in")), kDoubleInSha256) << kib << " KiB";
    } else {
      ++reports;
      EXPECT_EQ(result.status, 1) << kib << " KiB, signal " << result.signal;
      EXPECT_EQ(result.out, "generator: out of memory\n") << kib << " KiB";
      EXPECT_EQ(ReadFile(Path("double.in")), earlier) << kib << " KiB";
    }
    ASSERT_EQ(Entries(), std::set<std::string>{"double.in"}) << kib << " KiB";  // no temporary file left
    ASSERT_LT(kib, rlim_t{1} << 20) << "no run was whole under 1 GiB";
  }
  EXPECT_GT(reports, 64);  // the sweep met the limit where it matters
}

// Where the system allows (as root here), the replacement keeps the earlier file's
// owner and group as well as its mode.
TEST_F(GeneratorProgram, OwnerAndGroupAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the earlier file another owner";
  MakeFile(Path("double.in"), 0604);
  ASSERT_EQ(chown(Path("double.in").c_str(), kOrdinaryId, kOrdinaryId), 0);
  const Outcome result = Run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Tree(), std::set<std::string>{"double.in 0604 new"});
  struct stat info {};
  ASSERT_EQ(stat(Path("double.in").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOrdinaryId);
  EXPECT_EQ(info.st_gid, kOrdinaryId);
}

// Started with one standard descriptor closed, the generator opens nothing in its
// place: a link to that descriptor (/dev/stdout with 1 closed) is refused as a shell
// refuses `> /dev/stdout` then, with nothing written, rather than leading to a folder
// the walk opened there; the file is written as usual otherwise; a report goes to
// standard error only if that is open.
TEST_F(GeneratorProgram, AClosedStandardDescriptorStaysClosed) {
  const std::string missing = "generator: cannot write double.in: No such file or directory\n";
  struct ClosedRow {
    int closed;
    const char* link;      // what double.in is a link to, or nullptr for no double.in
    const char* argument;  // or nullptr for none
    int status;
    std::string err;
    std::set<std::string> tree;
  };
  const ClosedRow rows[] = {
      {0, nullptr, nullptr, 0, "", {"double.in 0640 new"}},
      {1, nullptr, nullptr, 0, "", {"double.in 0640 new"}},
      {2, nullptr, nullptr, 0, "", {"double.in 0640 new"}},
      {0, "/dev/stdin", nullptr, 1, missing, {"double.in -> /dev/stdin"}},
      {1, "/dev/stdout", nullptr, 1, missing, {"double.in -> /dev/stdout"}},
      {1, "/dev/fd/1", nullptr, 1, missing, {"double.in -> /dev/fd/1"}},
      {1, "/proc/self/fd/1", nullptr, 1, missing, {"double.in -> /proc/self/fd/1"}},
      {1, "/proc/self/fd/1/x", nullptr, 1, missing, {"double.in -> /proc/self/fd/1/x"}},
      {2, "/dev/stderr", nullptr, 1, "", {"double.in -> /dev/stderr"}},
      {1, nullptr, "--help", 1, "generator: write error: Bad file descriptor\n", {}},
  };
  for (const ClosedRow& row : rows) {
    if (row.link) {
      ASSERT_NO_FATAL_FAILURE(MakeLink(Path("double.in"), row.link));
    }
    test_support::ProgramRun run;
    run.path = GENERATOR_PATH;
    run.folder = folder_;
    if (row.argument) run.arguments = {row.argument};
    run.before_exec = [] { umask(027); };
    run.closed = row.closed;
    const Outcome result = test_support::RunProgram(run);
    const std::string at = "descriptor " + std::to_string(row.closed) + " closed, double.in -> " +
                           (row.link ? row.link : "nothing") + (row.argument ? std::string(", ") + row.argument : "");
    EXPECT_EQ(result.status, row.status) << at;
    EXPECT_EQ(result.out, "") << at;
    EXPECT_EQ(result.err, row.err) << at;
    EXPECT_EQ(Tree(), row.tree) << at;  // also: no temporary file left
    std::remove(Path("double.in").c_str());
  }
}

}  // namespace
