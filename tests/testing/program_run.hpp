// Running a built program in a child process for end-to-end tests: its standard input
// from given bytes or a given descriptor, its standard output and error captured, and
// how it ended.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace test_support {

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp.
inline std::string TempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

// Everything in the file behind fd, read from its start to its end.
inline std::string ReadAll(int fd) {
  std::string s;
  char buffer[1 << 16];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) s.append(buffer, static_cast<std::size_t>(n));
  return s;
}

// A new, already unlinked temporary file holding contents, positioned at its start.
// Aborts when the file cannot be made or written: a test cannot go on without it.
inline int TempFile(const std::string& contents = "") {
  std::string name = TempDirectory() + "/program_run_XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) std::abort();
  unlink(name.c_str());
  for (std::size_t done = 0; done < contents.size();) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, or 0
  bool core = false;  // whether that signal's ending dumped core
};

// One run of a program with no arguments.
struct ProgramRun {
  const char* path = nullptr;
  std::string input;               // standard input, unless in >= 0
  int in = -1;                     // standard input, or -1 for a file holding input
  int out = -1;                    // standard output, or -1 for a file read back into Outcome::out
  bool err_to_out = false;         // standard error goes where standard output goes; Outcome::err stays empty
  std::string folder;              // working directory, or empty for this process's one
  std::function<void()> before_exec;  // run in the child after its descriptors are set, if given
};

// Runs the program to its end and tells what it wrote and how it ended. Closes the
// descriptors passed in. The child ends with status 127 when it cannot enter the
// folder or start the program.
inline Outcome RunProgram(const ProgramRun& run) {
  const int in = run.in >= 0 ? run.in : TempFile(run.input);
  const int out = run.out >= 0 ? run.out : TempFile();
  const int err = run.err_to_out ? out : TempFile();
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (!run.folder.empty() && chdir(run.folder.c_str()) != 0) _exit(127);
    if (run.before_exec) run.before_exec();
    execl(run.path, run.path, static_cast<char*>(nullptr));
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  Outcome outcome;
  if (run.out < 0) outcome.out = ReadAll(out);
  if (!run.err_to_out) outcome.err = ReadAll(err);
  if (WIFEXITED(wait_status)) outcome.status = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) {
    outcome.signal = WTERMSIG(wait_status);
    outcome.core = WCOREDUMP(wait_status);
  }
  close(in);
  close(out);
  if (!run.err_to_out) close(err);
  return outcome;
}

}  // namespace test_support
