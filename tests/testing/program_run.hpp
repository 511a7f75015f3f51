// Running a built program in a child process for end-to-end tests: its arguments, its
// standard input from given bytes or a given descriptor, its standard output and error
// captured, and how it ended.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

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
  int status = -1;    // exit status, or -1 when ended by a signal
  int signal = 0;     // the signal that ended it, or 0
  bool core = false;  // whether that signal's ending dumped core
};

// One run of a program.
struct ProgramRun {
  const char* path = nullptr;
  // A command that runs path, as "qemu-x86_64 -cpu Nehalem" (words split at spaces,
  // found on PATH), or empty for path itself.
  std::string emulator;
  std::vector<std::string> arguments;  // after argv[0], which is path
  std::string input;                   // standard input, unless in >= 0
  int in = -1;                         // standard input, or -1 for a file holding input
  int out = -1;                        // standard output, or -1 for a file read back into Outcome::out
  bool err_to_out = false;             // standard error goes where standard output goes; Outcome::err stays empty
  std::string folder;                  // working directory, or empty for this process's one
  std::function<void()> before_exec;   // run in the child after its descriptors are set, if given
  int closed = -1;                     // a descriptor (0, 1, 2) closed in the child just before exec, or -1
};

// The words of the command line that starts the program at path under emulator (as
// ProgramRun::emulator), followed by arguments.
inline std::vector<std::string> CommandLine(const std::string& emulator, const char* path,
                                            const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> words;
  for (std::size_t start = 0, end; start < emulator.size(); start = end + 1) {
    end = std::min(emulator.find(' ', start), emulator.size());
    if (end > start) words.push_back(emulator.substr(start, end - start));
  }
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// The argv of a command line for execvp: pointers into words, which must outlive it,
// and a null pointer at the end. Allocates, so it is built before a fork.
inline std::vector<char*> Argv(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Runs the program to its end and tells what it wrote and how it ended. Closes the
// descriptors passed in. The child ends with status 127 when it cannot enter the
// folder or start the program (or its emulator).
inline Outcome RunProgram(const ProgramRun& run) {
  const int in = run.in >= 0 ? run.in : TempFile(run.input);
  const int out = run.out >= 0 ? run.out : TempFile();
  const int err = run.err_to_out ? out : TempFile();
  // Built before the fork: the child of a process with threads should not allocate.
  const std::vector<std::string> words = CommandLine(run.emulator, run.path, run.arguments);
  std::vector<char*> argv = Argv(words);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (!run.folder.empty() && chdir(run.folder.c_str()) != 0) _exit(127);
    if (run.before_exec) run.before_exec();
    if (run.closed >= 0) close(run.closed);
    execvp(argv[0], argv.data());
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

// Runs the program as RunProgram does, its standard input a pipe that holds pending
// (at most PIPE_BUF bytes, 4,096 on Linux, which one write puts in an empty pipe whole)
// and whose write end stays open
// while it runs: a program that reads its input gets those bytes and then waits,
// until SIGALRM ends it after timeout_seconds. Sets *unread to the bytes the program
// left in the pipe. Aborts when the pipe cannot be made or filled.
inline Outcome RunWithPendingInput(ProgramRun run, const std::string& pending, unsigned timeout_seconds,
                                   std::string* unread) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
  if (write(ends[1], pending.data(), pending.size()) != static_cast<ssize_t>(pending.size())) std::abort();
  const int kept_read_end = fcntl(ends[0], F_DUPFD_CLOEXEC, 0);
  if (kept_read_end < 0) std::abort();
  run.in = ends[0];  // closed by RunProgram
  run.before_exec = [before = run.before_exec, timeout_seconds] {
    if (before) before();
    alarm(timeout_seconds);
  };
  const Outcome outcome = RunProgram(run);
  close(ends[1]);  // the pipe's end: what is left reads to it without waiting
  *unread = ReadAll(kept_read_end);
  close(kept_read_end);
  return outcome;
}

}  // namespace test_support
