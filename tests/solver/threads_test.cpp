// The solver on threads end to end: the same bytes as on one thread for every path and
// at the edges of the batches and tiles, the threads it starts, a thread that cannot
// start, and the CPUs the threads are bound to. (solver_cli_threads_test runs every end-to-end test on three threads.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "solver/io/input.hpp"
#include "solver/parallel/cpus.hpp"
#include "solver/parallel/workers.hpp"
#include "solver/values_on_threads.hpp"
#include "tests/testing/program_run.hpp"

namespace {

using test_support::Outcome;

Outcome RunSolver(const std::string& input, std::vector<std::string> arguments) {
  test_support::ProgramRun run;
  run.path = SOLVER_PATH;
  run.arguments = std::move(arguments);
  run.input = input;
  return test_support::RunProgram(run);
}

// count cases of n values each, full-range or small of both signs, modulus m.
std::string Cases(std::mt19937_64& random, std::size_t count, std::int64_t n, std::int64_t m, bool small = false) {
  std::string text;
  for (std::size_t c = 0; c < count; ++c) {
    text += std::to_string(n) + " " + std::to_string(m) + "\n";
    for (std::int64_t i = 0; i < (n < 1 ? 1 : n); ++i) {
      const std::int64_t v =
          small ? static_cast<std::int64_t>(random() % 2001) - 1000 : static_cast<std::int64_t>(random());
      text += std::to_string(v) + " ";
    }
    text += "\n";
  }
  return text;
}

// count small cases in every form the reader takes: numerals with signs, leading zeros
// and more than 16 digits, white space of every kind or none before a sign, so that the
// cases go to the batches as plain bytes (or, with a glued sign, are read as numbers).
std::string OddlyWrittenCases(std::mt19937_64& random, std::size_t count) {
  const auto numeral = [&](std::int64_t v) {
    std::string text;
    const bool negative = v < 0;
    if (negative || random() % 4 == 0) text += negative ? '-' : '+';
    if (random() % 4 == 0) text += std::string(random() % 20, '0');
    const auto magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    text += std::to_string(magnitude);
    return text;
  };
  const auto space = [&] {
    const char* const spaces[] = {" ", "\n", "\t", "\r\n", "  \v\f", ""};
    return std::string(spaces[random() % std::size(spaces)]);
  };
  const std::int64_t moduli[] = {1'000'000'007, 97, -5, 1, INT64_MIN};
  std::string text;
  for (std::size_t c = 0; c < count; ++c) {
    const std::int64_t n = static_cast<std::int64_t>(random() % 40) - 1;
    text.append(" ").append(std::to_string(n)).append(" ").append(std::to_string(moduli[random() % std::size(moduli)]));
    for (std::int64_t i = 0; i < (n < 1 ? 1 : n); ++i) {
      const std::string value = numeral(static_cast<std::int64_t>(random()));
      // No white space only before a sign: the numbers are still apart.
      const std::string before = space();
      text.append(before.empty() && value[0] != '-' && value[0] != '+' ? " " : before).append(value);
    }
  }
  return text;
}

// Inputs through every path: long folds at the tiling's edges (4,096 values, where the
// parallel fold starts, and a last tile of one column), product cases, many small cases
// at the batches' edges (4,096 cases of one value fill a batch; cases of 725 values,
// 262,450 steps, hand one over each), cases of work just below and above where a case is
// answered alone (2,048 and 2,049 values, 2^21 steps), mixed streams, and endings by a
// fault and by the end of the input inside a case.
std::vector<std::pair<std::string, std::string>> Inputs() {
  std::mt19937_64 random(26);
  std::vector<std::pair<std::string, std::string>> inputs;
  inputs.push_back({"FoldAtTheThreshold", Cases(random, 1, 4096, 1'000'000'007) + "0 0\n"});
  inputs.push_back({"FoldWithALastTileOfOneColumn", Cases(random, 1, 4097, -998'244'353) + "0 0\n"});
  inputs.push_back({"FoldLargeModulus", Cases(random, 1, 6000, INT64_MIN)});
  inputs.push_back({"FoldSmallModulus", Cases(random, 1, 5000, 97, true) + "0 0\n"});
  std::string product = "20000 998244353\n";
  for (int i = 0; i < 20'000; ++i) product += random() % 2 == 0 ? "0 " : "1 ";
  inputs.push_back({"Product", product + "\n0 0\n"});
  // One product case alone per modulus class, each with more values other than 0 than
  // where the product's threads start (8,192): p itself (of 2-adic orders 23 and 9),
  // three CRT primes with values of both signs, five with values 0 and 1 and 0 and -1.
  const struct {
    std::int64_t m, low, high;
  } classes[] = {{998'244'353, 0, 998'244'352},        {7681, 0, 7680},
                 {1'000'000'007, 0, 999'999'999},      {-1'000'000'007, -999'999'999, 0},
                 {(std::int64_t{1} << 62) - 57, 0, 1}, {-(std::int64_t{1} << 62) + 57, -1, 0}};
  std::string every_class;
  for (const auto& [m, low, high] : classes) {
    every_class += "20000 " + std::to_string(m) + "\n";
    for (int i = 0; i < 20'000; ++i)
      every_class +=
          std::to_string(low + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(high - low + 1))) + " ";
    every_class += "\n";
  }
  inputs.push_back({"ProductOfEveryClass", every_class + "0 0\n"});
  std::string products;
  for (int c = 0; c < 40; ++c) {
    products += "3000 1000000007\n";
    for (int i = 0; i < 3000; ++i) products += std::to_string(random() % 1'000'000'000) + " ";
  }
  inputs.push_back({"ManyProducts", products + "0 0\n"});
  // As many products as the ring of batches holds on two threads (four a thread), each a
  // batch of its own, read faster than they are answered: the input ends with the ring
  // full, whose next slot still holds a batch to be put and none being filled.
  std::string ring_of_products;
  for (int c = 0; c < 8; ++c) {
    ring_of_products += "3000 1000000007\n";
    for (int i = 0; i < 3000; ++i) ring_of_products += std::to_string(random() % 1'000'000'000) + " ";
  }
  inputs.push_back({"ProductsFillingTheRing", ring_of_products + "0 0\n"});
  inputs.push_back({"SingleValuesToTheBatchEdge", Cases(random, 4095, 1, 7) + "0 0\n"});
  inputs.push_back({"SingleValuesAtTheBatchEdge", Cases(random, 4096, 1, 7) + "0 0\n"});
  inputs.push_back({"SingleValuesPastTheBatchEdge", Cases(random, 4097 + 4096, 1, 7)});
  inputs.push_back({"TinyCases", Cases(random, 3000, 10, 1'000'000'007) + "0 0\n"});
  inputs.push_back({"OneBatchACase", Cases(random, 50, 725, 1'000'000'007) + "0 0\n"});
  inputs.push_back({"AloneAndNot", Cases(random, 3, 2048, 65'537) + Cases(random, 3, 2049, 65'537) +
                                       Cases(random, 5, 300, 1000, true) + "0 0\n"});
  inputs.push_back({"Mixed", Cases(random, 500, 10, 1'000'000'007) + Cases(random, 1, 5000, 1'000'000'007) +
                                 Cases(random, 600, 1, 3) + Cases(random, 20, 256, -(std::int64_t{1} << 40)) +
                                 Cases(random, 1, 4200, 2) + "0 0\n"});
  // Cases of up to ten values are answered by the reading thread while no batch waits,
  // and go to the batches behind one that waits: tiny cases after cases of 725 values
  // (a batch each), and cases of ten and eleven values taking turns.
  std::string tiny_behind;
  for (int c = 0; c < 6; ++c) {
    tiny_behind += Cases(random, 1, 725, 1'000'000'007) + Cases(random, 40, 10, 1'000'000'007) +
                   Cases(random, 40, c % 2 == 0 ? 9 : 0, 1'000'000'007);
  }
  inputs.push_back({"TinyCasesBehindABatch", tiny_behind + "0 0\n"});
  std::string tiny_and_not;
  for (int c = 0; c < 1000; ++c) tiny_and_not += Cases(random, 1, c % 2 == 0 ? 10 : 11, -97);
  inputs.push_back({"TinyCasesAndNotInTurn", tiny_and_not + "0 0\n"});
  inputs.push_back({"FaultAfterManyTiny", Cases(random, 2000, 10, 1'000'003) + "3 5 1 x\n"});
  inputs.push_back({"EndInsideATinyCase", Cases(random, 2000, 10, 1'000'003) + "3 5 1 2"});
  inputs.push_back({"FaultAfterMany", Cases(random, 2000, 12, 1'000'003) + "3 5 1 x\n"});
  inputs.push_back({"EndInsideACase", Cases(random, 2000, 12, 1'000'003) + "3 5 1 2"});
  inputs.push_back({"ZeroModulusAfterALongFold", Cases(random, 1, 4500, 11) + "2 0 1 2\n"});
  // Small cases handed over as bytes, ending in a fault of every kind: in a header, in
  // the values, a byte of no class glued to the last value, a sign without a digit, the
  // end of the input inside a case; and a fault cut by each of a few block ends.
  const std::string odd = OddlyWrittenCases(random, 3000);
  inputs.push_back({"OddlyWritten", odd + " 0 0\n"});
  const char* const faults[] = {" 3 x 1 2 3",   " 3 7 x",     " 3 7 1 2 x 3",  " 3 7 1 2 3x 1 1 1",
                                " 3 7 1 +-2 3", " 3 7 1 2 -", " 3 7 1 2 \xff", " 3 7 1 2"};
  for (std::size_t f = 0; f < std::size(faults); ++f) {
    inputs.push_back({"OddlyWrittenThenFault" + std::to_string(f), odd + faults[f]});
  }
  for (const std::size_t before_end : {0, 1, 2, 5}) {
    // Cases up to just below the first block's end, then a case whose fault the end cuts.
    std::string text;
    while (text.size() < solver::kInputBlockSize - 200) text += Cases(random, 1, 10, 1'000'000'007);
    text += std::string(solver::kInputBlockSize - before_end - text.size() - 5, ' ') + "2 7 1";
    inputs.push_back({"FaultAtABlockEnd" + std::to_string(before_end), text + "-+3 4\n"});
    inputs.push_back({"CaseAcrossABlockEnd" + std::to_string(before_end), text + "23 4\n0 0"});
  }
  return inputs;
}

TEST(SolverThreads, SameBytesOnEveryThreadCount) {
  for (const auto& [name, input] : Inputs()) {
    const Outcome one = RunSolver(input, {"-T", "1"});
    ASSERT_EQ(one.signal, 0) << name;
    EXPECT_EQ(RunSolver(input, {}).out, one.out) << name;
    for (const char* threads : {"2", "3", "7"}) {
      const Outcome many = RunSolver(input, {"-T", threads});
      EXPECT_TRUE(many.out == one.out) << name << " on " << threads << " threads";
      EXPECT_EQ(many.err, one.err) << name << " on " << threads << " threads";
      EXPECT_EQ(many.status, one.status) << name << " on " << threads << " threads";
    }
  }
}

// The solver run with input written into a pipe by a thread of this process, which
// stops when the solver stops reading (SIGPIPE blocked on that thread: the write fails).
Outcome RunSolverFromPipe(const std::string& input, std::vector<std::string> arguments) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  std::thread writer([&] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (std::size_t done = 0; done < input.size();) {
      const ssize_t n = write(ends[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(ends[1]);
  });
  test_support::ProgramRun run;
  run.path = SOLVER_PATH;
  run.arguments = std::move(arguments);
  run.in = ends[0];
  const Outcome outcome = test_support::RunProgram(run);
  writer.join();
  return outcome;
}

// Large cases, whose values are read on the threads in blocks of solver::kLargeInputBlockSize
// from a file (the first block is one of solver::kInputBlockSize, read before the reader
// widens) and in the pipe's pieces from a pipe: a product, white space of every kind and
// long runs of it, values at the 64-bit limits with signs, faults around the first wide
// block's end and inside it, and headers claiming more values than follow.
TEST(SolverThreads, LargeCasesReadOnThreadsAsOnOne) {
  std::mt19937_64 random(2628);
  const std::size_t wide_block_end = solver::kInputBlockSize + solver::kLargeInputBlockSize;
  std::string zeros_and_ones = "1300000 998244353\n";
  for (int i = 0; i < 1'300'000; ++i) zeros_and_ones += random() % 2 == 0 ? "0   " : "1   ";
  const char* const spaces[] = {" ", "\r\n", "\t", "\v\f", "                "};
  std::string full_range = "400000 1\n";
  for (int i = 0; i < 400'000; ++i) {
    const std::uint64_t v = random();
    if (i % 1000 == 0) {
      full_range += i % 2000 == 0 ? "-9223372036854775808" : "+9223372036854775807";
    } else {
      if (v % 2 == 0) full_range += '-';
      full_range += std::to_string(v >> (v % 64));
    }
    full_range += spaces[random() % 5];
  }
  const auto insert = [](std::string text, std::size_t at, const std::string& what) { return text.insert(at, what); };
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"Product", zeros_and_ones + "\n0 0\n"},
      {"FullRange", full_range + "\n3 7 1 2 3\n"},
      {"FaultJustBeforeTheWideBlockEnd", insert(zeros_and_ones, wide_block_end - 1, "x") + "\n0 0\n"},
      {"FaultAtTheWideBlockEnd", insert(zeros_and_ones, wide_block_end, "-") + "\n0 0\n"},
      {"FaultInsideTheWideBlock", insert(full_range, 2'000'001, "+-") + "\n0 0\n"},
      {"ClaimingMoreThanFollow", "1400000 998244353\n" + zeros_and_ones.substr(zeros_and_ones.find('\n') + 1)},
      {"ClaimingFarMore", "4000000000000000000 1\n" + full_range.substr(full_range.find('\n') + 1)},
  };
  for (const auto& [name, input] : inputs) {
    for (const bool pipe : {false, true}) {
      const auto run = [&](const char* threads) {
        return pipe ? RunSolverFromPipe(input, {"-T", threads}) : RunSolver(input, {"-T", threads});
      };
      const Outcome one = run("1");
      ASSERT_EQ(one.signal, 0) << name;
      for (const char* threads : {"2", "3", "7"}) {
        const Outcome many = run(threads);
        const std::string what = name + (pipe ? " from a pipe" : " from a file") + " on " + threads + " threads";
        EXPECT_TRUE(many.out == one.out) << what;
        EXPECT_EQ(many.err, one.err) << what;
        EXPECT_EQ(many.status, one.status) << what;
      }
    }
  }
}

// The threads of the solver while it waits for input (after its first answer): one
// without -T and with -T 1; with -T COUNT, COUNT (every worker starts at once), and
// for -T 0 one per CPU this process may use. before_exec runs in the child.
int ThreadsWhileWaiting(const std::vector<std::string>& arguments, void (*before_exec)() = nullptr) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return -1;
  const std::vector<std::string> words = test_support::CommandLine("", SOLVER_PATH, arguments);
  std::vector<char*> argv = test_support::Argv(words);
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0) _exit(127);
    if (before_exec != nullptr) before_exec();
    execv(SOLVER_PATH, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  int threads = -1;
  if (write(in[1], "1 1 5\n", 6) == 6) {
    char answer[2];
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 20'000) == 1 && read(out[0], answer, 2) == 2) {
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) threads = std::stoi(line.substr(8));
      }
    }
  }
  close(in[1]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  close(out[0]);
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) return -2;
  return threads;
}

TEST(SolverThreads, StartsNoThreadByDefault) {
  EXPECT_EQ(ThreadsWhileWaiting({}), 1);
  EXPECT_EQ(ThreadsWhileWaiting({"-T", "1"}), 1);
  EXPECT_EQ(ThreadsWhileWaiting({"-T", "3"}), 3);
  EXPECT_EQ(ThreadsWhileWaiting({"--threads=7"}), 7);
  EXPECT_EQ(ThreadsWhileWaiting({"-T", "0"}), static_cast<int>(solver::AvailableCpus()));
}

// Thread stacks of 1 GiB each (glibc takes RLIMIT_STACK for them) under a cap of 512 MiB
// on the address space: no thread can start, so the run has one thread, with the same
// answers and no message.
TEST(SolverThreads, AThreadThatCannotStartMeansFewerThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a cap on the address space leaves the sanitizer no room for its shadow memory";
#endif
  const auto no_room = [] {
    const rlimit stack{rlim_t{1} << 30, rlim_t{1} << 30};
    const rlimit space{rlim_t{512} << 20, rlim_t{512} << 20};
    if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
  };
  EXPECT_EQ(ThreadsWhileWaiting({"-T", "4"}, no_room), 1);
  std::mt19937_64 random(4);
  const std::string input = Cases(random, 300, 20, 1'000'000'007) + Cases(random, 1, 5000, 1'000'000'007) + "0 0\n";
  test_support::ProgramRun run;
  run.path = SOLVER_PATH;
  run.input = input;
  const Outcome one = test_support::RunProgram(run);
  run.arguments = {"-T", "4"};
  run.before_exec = no_room;
  const Outcome limited = test_support::RunProgram(run);
  EXPECT_TRUE(limited.out == one.out);
  EXPECT_EQ(limited.err, "");
  EXPECT_EQ(limited.status, 0);
}

// Threads that run out of memory at once (the product's tables are made a prime a
// thread) call the new handler together, which gives back the memory held for the
// exception: it is given back once, and the run ends with the one report. Which
// allocations fail first varies from run to run, so the case runs many times.
TEST(SolverThreads, OutOfMemoryOnSeveralThreadsAtOnceIsOneReport) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a cap on the address space leaves the sanitizer no room for its shadow memory";
#endif
  // 2^21 values of one sign fit in 64 MiB, the product tree's scratch as well does not.
  const std::size_t n = std::size_t{1} << 21;
  std::string input = "1 5 7\n" + std::to_string(n) + " 1000000007\n";
  for (std::size_t i = 0; i < n; ++i) input += "1 ";
  test_support::ProgramRun run;
  run.path = SOLVER_PATH;
  run.input = input;
  run.before_exec = [] {
    const rlimit space{rlim_t{64} << 20, rlim_t{64} << 20};
    if (setrlimit(RLIMIT_AS, &space) != 0) _exit(126);
  };
  for (const char* threads : {"2", "3"}) {
    run.arguments = {"-T", threads};
    for (int round = 0; round < 20; ++round) {
      const Outcome outcome = test_support::RunProgram(run);
      ASSERT_EQ(outcome.err, "solver: line 2, column 1: out of memory in a case of 2097152 values\n")
          << "-T " << threads << ", round " << round;
      ASSERT_EQ(outcome.out, "7\n");
      ASSERT_EQ(outcome.status, 1);
    }
  }
}

// SetAffinity sets the calling thread's mask as AffinityCpuList reads it back.
TEST(SolverThreads, AffinityOfTheCallingThread) {
  const std::vector<unsigned> cpus = solver::AffinityCpuList();
  ASSERT_FALSE(cpus.empty());
  EXPECT_TRUE(std::is_sorted(cpus.begin(), cpus.end()));
  EXPECT_LE(solver::AvailableCpus(), cpus.size());
  for (const std::vector<unsigned>& some : {std::vector<unsigned>{cpus.back()}, std::vector<unsigned>{cpus.front()}}) {
    ASSERT_TRUE(solver::SetAffinity(pthread_self(), some));
    EXPECT_EQ(solver::AffinityCpuList(), some);
  }
  ASSERT_TRUE(solver::SetAffinity(pthread_self(), cpus));
  EXPECT_EQ(solver::AffinityCpuList(), cpus);
}

// The CPUs each thread of a job may run on, job(0)'s the caller's.
std::vector<std::vector<unsigned>> MasksInAJob(solver::Workers& workers) {
  std::vector<std::vector<unsigned>> masks(workers.Count());
  workers.Run(workers.Count(), [&masks](unsigned k) { masks[k] = solver::AffinityCpuList(); });
  return masks;
}

// With as many threads as CPUs in the mask, each thread of the workers, the caller's
// too, may run on one CPU of the mask of its own, and the caller gets its mask back
// with the workers gone; with fewer or more threads than CPUs, every thread keeps the
// mask.
TEST(SolverThreads, WorkersBindEachThreadToACpuOfItsOwn) {
  const std::vector<unsigned> cpus = solver::AffinityCpuList();
  if (cpus.size() < 2) GTEST_SKIP() << "one CPU in the affinity mask: no binding to see";
  {
    solver::Workers workers(static_cast<unsigned>(cpus.size()));
    ASSERT_EQ(workers.Count(), cpus.size());
    std::set<unsigned> seen;
    for (const std::vector<unsigned>& mask : MasksInAJob(workers)) {
      ASSERT_EQ(mask.size(), 1u);
      EXPECT_TRUE(std::binary_search(cpus.begin(), cpus.end(), mask[0]));
      seen.insert(mask[0]);
    }
    EXPECT_EQ(seen.size(), cpus.size());
  }
  EXPECT_EQ(solver::AffinityCpuList(), cpus);
  for (const std::size_t threads : {std::size_t{2}, cpus.size() - 1, cpus.size() + 1}) {
    if (threads < 2 || threads == cpus.size()) continue;
    solver::Workers workers(static_cast<unsigned>(threads));
    for (const std::vector<unsigned>& mask : MasksInAJob(workers)) EXPECT_EQ(mask, cpus) << threads << " threads";
  }
}

// CpusOfQuota reads cgroup v2's cpu.max.
TEST(SolverThreads, CpusOfAQuota) {
  EXPECT_EQ(solver::CpusOfQuota("max 100000\n"), std::nullopt);
  EXPECT_EQ(solver::CpusOfQuota("200000 100000\n"), 2u);
  EXPECT_EQ(solver::CpusOfQuota("150000 100000"), 2u);
  EXPECT_EQ(solver::CpusOfQuota("50000 100000\n"), 1u);
  EXPECT_EQ(solver::CpusOfQuota("100000 100000\n"), 1u);
  EXPECT_EQ(solver::CpusOfQuota(""), std::nullopt);
  EXPECT_EQ(solver::CpusOfQuota("0 100000\n"), std::nullopt);
  EXPECT_EQ(solver::CpusOfQuota("100000 0\n"), std::nullopt);
  EXPECT_EQ(solver::CpusOfQuota("-1 100000\n"), std::nullopt);
  EXPECT_EQ(solver::CpusOfQuota("1x 100000\n"), std::nullopt);
  EXPECT_GE(solver::AvailableCpus(), 1u);
}

}  // namespace
