// The solver: reads cases (a count N, a modulus M, then max(N, 1) values) from standard
// input until a header with N + M <= 0 or the end of the input, and prints each case's
// answer on a line of its own. Exit status 0 on success, 1 on an input or output error,
// a case too large for the memory left or too little memory to start, which is
// reported as one line on standard error after every earlier answer is written.
// Answers collect in a buffer, written when it is full, at the end, before each read
// of the input (which may wait) and before a case of much work (AnswerCases). With -T
// the same bytes come from several threads (AnswerCasesOnThreads); on a terminal a long
// case shows a progress line on standard error unless -q (solver/progress_line.hpp).

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "command_line/command_line.hpp"
#include "command_line/standard_descriptors.hpp"
#include "solver/case_answer.hpp"
#include "solver/case_batches.hpp"
#include "solver/cpu/features.hpp"
#include "solver/fold/fold.hpp"
#include "solver/fold/fold_parallel.hpp"
#include "solver/io/case_reader.hpp"
#include "solver/io/input.hpp"
#include "solver/io/number_reader.hpp"
#include "solver/io/output.hpp"
#include "solver/memory/large_allocator.hpp"
#include "solver/options.hpp"
#include "solver/parallel/cpus.hpp"
#include "solver/parallel/workers.hpp"
#include "solver/progress_line.hpp"
#include "solver/values_on_threads.hpp"

namespace {

// Writes out the answers so far, then reports a write error or, failing that, the
// fault, if one is given. Returns the status to exit with.
int Finish(solver::AnswerWriter& out, const char* fault = nullptr) {
  if (!out.Flush()) {
    std::fprintf(stderr, "solver: write error: %s\n", std::strerror(out.WriteErrno()));
    return 1;
  }
  if (fault == nullptr) return 0;
  std::fprintf(stderr, "solver: %s\n", fault);
  return 1;
}

// The answer to a case as CaseAnswer gives it, a fold or a product on workers' threads
// when given, with a progress line on standard error for a fold of kProgressWork steps or a
// product of kProductProgressWork or more when case_number (its number, from 1) is not 0.
// The line is erased before this returns or throws, so before the answer or any message
// is written.
std::int64_t Answer(std::span<std::int64_t> values, std::int64_t m, const solver::CasePlan& plan,
                    std::uint64_t case_number, solver::Workers* workers) {
  const bool product = plan.path == solver::CasePath::kProduct;
  std::optional<solver::ProgressLine> line;
  if (case_number != 0 && plan.work >= (product ? solver::kProductProgressWork : solver::kProgressWork)) {
    line.emplace(STDERR_FILENO, case_number, values.size());
  }
  if (product && (workers != nullptr || line)) {
    return solver::ProductAnswer(values, *plan.product, workers, line ? &*line : nullptr);
  }
  if (plan.path != solver::CasePath::kFold || (workers == nullptr && case_number == 0)) {
    return solver::CaseAnswer(values, m, plan);
  }
  solver::FoldProgress* progress = line ? &*line : nullptr;
  const solver::cpu::IsaLevel level = solver::cpu::ThisCpuLevel();
  const std::span<const std::int64_t> folded = solver::FoldedValues(values);
  const std::int64_t largest =
      solver::MaxEntry(workers != nullptr ? solver::FoldTableParallel(level, folded, m, *workers, progress)
                                          : solver::FoldTableWith(level, folded, m, progress));
  return solver::FoldedAnswer(largest, folded.size(), values.size());
}

// Answers the cases until the input ends or a fault; returns the status to exit with.
// At a terminating header, what was read past it is given back to a seekable input
// first, before the last answers are written: however the run then ends (a write
// error, SIGPIPE), the input's offset is just past the header's last digit. At the end
// of the input nothing is left unread, so nothing is given back.
int AnswerCases(solver::CaseReader& cases, const solver::NumberReader& numbers, solver::AnswerWriter& out,
                bool show_progress) {
  solver::LargeVector<std::int64_t> values;
  std::uint64_t case_number = 0;
  // Work since the pending answers were last written, <= solver::kWorkBeforeWrite. It is not
  // reset by the writes before reads (StdinSource), so it may only overstate.
  std::uint64_t work_pending = 0;
  try {
    for (;;) {
      switch (cases.Next(values)) {
        case solver::CaseStatus::kCase: {
          const std::int64_t m = cases.Header().modulus;
          const solver::CasePlan plan = solver::PlanCase(values, m);
          if (plan.work > solver::kWorkBeforeWrite - work_pending) {
            if (!out.Flush()) return Finish(out);
            work_pending = 0;
          } else {
            work_pending += plan.work;
          }
          ++case_number;
          if (!out.Put(Answer(values, m, plan, show_progress ? case_number : 0, nullptr))) {
            return Finish(out);
          }
          break;
        }
        case solver::CaseStatus::kEnd: solver::StdinSource::GiveBack(numbers.UnreadBytes()); return Finish(out);
        case solver::CaseStatus::kFault: return Finish(out, cases.Fault().c_str());
      }
    }
  } catch (const std::bad_alloc&) {
    // Reading or folding the case ran out of memory; whatever the fold held is freed by
    // now, and the values go too. The report itself allocates nothing.
    solver::LargeVector<std::int64_t>().swap(values);
    return Finish(out, cases.OutOfMemory().data());
  }
}

// AnswerCases on the threads of workers (Count() >= 2), the same bytes on standard
// output and error: cases of work up to solver::kWorkBeforeWrite go to batches answered in
// parallel (solver/case_batches.hpp), their answers put in input order; before a longer
// case every earlier answer is written, then it is answered alone, a fold on every
// thread (solver/fold/fold_parallel.hpp). A case of many values is read on the threads
// too (solver/values_on_threads.hpp). A read that may wait has every answer so far
// written first (StdinSource::SetPendingAnswers).
int AnswerCasesOnThreads(solver::CaseReader& cases, solver::NumberReader& numbers, solver::AnswerWriter& out,
                         solver::StdinSource& source, solver::Workers& workers, bool show_progress) {
  solver::LargeVector<std::int64_t> values;
  std::uint64_t case_number = 0;
  solver::CaseBatches batches(workers, out);
  source.SetPendingAnswers(&batches);
  // Ends the run after the answers of every case handed over: a batch's out-of-memory
  // report, if one came first, else fault.
  const auto finish = [&](const char* fault) {
    const bool drained = batches.Release();
    source.SetPendingAnswers(nullptr);
    if (!drained && batches.OutOfMemory() != nullptr) return Finish(out, batches.OutOfMemory());
    return Finish(out, drained ? fault : nullptr);
  };
  try {
    for (;;) {
      // A tiny case is answered here while no answer waits (CaseBatches::AnswersHere); a
      // small case whose values are plain goes to the batches as bytes (CaseBatches::AddPlain).
      solver::CaseStatus status = cases.NextHeader();
      std::span<const unsigned char> plain;
      bool here = false;
      if (status == solver::CaseStatus::kCase) {
        here = solver::CaseBatches::AnswersHere(cases.Header()) && batches.Idle();
        if (!here && solver::CaseBatches::TakesPlain(cases.Header())) plain = cases.SkipPlainValues();
        // A case read on the threads has them to itself (after every earlier answer).
        if (cases.Header().ValueCount() >= solver::kValuesOnThreadsAtLeast && !batches.Release()) {
          return finish(nullptr);
        }
        if (plain.empty()) status = solver::NextValuesOnThreads(cases, numbers, values, workers);
      }
      switch (status) {
        case solver::CaseStatus::kCase: {
          ++case_number;
          if (here) {
            const solver::CasePlan plan = solver::PlanCase(values, cases.Header().modulus);
            if (!batches.PutAnswer(solver::CaseAnswer(values, cases.Header().modulus, plan), plan.work)) {
              return finish(nullptr);
            }
            break;
          }
          if (!plain.empty()) {
            if (!batches.AddPlain(cases.Header(), plain)) return finish(nullptr);
            break;
          }
          const std::int64_t m = cases.Header().modulus;
          const solver::CasePlan plan = solver::PlanCase(values, m);
          if (plan.work <= solver::kWorkBeforeWrite) {
            if (!batches.Add(cases.Header(), values, plan)) return finish(nullptr);
            break;
          }
          if (!batches.Release()) return finish(nullptr);
          if (!out.Flush()) return Finish(out);
          if (!out.Put(Answer(values, m, plan, show_progress ? case_number : 0, &workers))) return Finish(out);
          break;
        }
        case solver::CaseStatus::kEnd: {
          // Given back before any answer left is written, as in AnswerCases.
          solver::StdinSource::GiveBack(numbers.UnreadBytes());
          const bool drained = batches.Release();
          source.SetPendingAnswers(nullptr);
          if (!drained && batches.OutOfMemory() != nullptr) return Finish(out, batches.OutOfMemory());
          return Finish(out);
        }
        case solver::CaseStatus::kFault: return finish(cases.Fault().c_str());
      }
    }
  } catch (const std::bad_alloc&) {
    // As AnswerCases, after the answers of the cases before this one; an earlier case's
    // report comes first if one ran out of memory too.
    solver::LargeVector<std::int64_t>().swap(values);
    return finish(cases.OutOfMemory().data());
  }
}

// libstdc++ makes the memory of a thrown exception with malloc or, when malloc fails,
// takes it from an emergency pool that it allocates as the program starts. Under a cap
// on the address space just above what loading the program takes, it may have neither,
// and throwing std::bad_alloc would end the program by std::terminate. So a little
// memory is held from the start and given back just before std::bad_alloc is thrown
// (operator new calls the new handler when malloc fails): the exception is made in it.
// On threads several may run out at once and call the handler together: the exchange
// gives the reserve to one of them, so it is freed once.
constexpr std::size_t kMemoryReserve = std::size_t{1} << 14;
std::atomic<void*> memory_reserve = nullptr;

[[noreturn]] void ReleaseReserveAndThrow() {
  std::free(memory_reserve.exchange(nullptr));
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

int OutOfMemoryAtStartUp() {
  std::fputs("solver: out of memory at start-up\n", stderr);
  return 1;
}

// threads is -T's count (0 for one per CPU); with 1 no thread is started. A progress
// line is shown for long cases when standard error is a terminal, unless quiet.
int Run(unsigned threads, bool quiet) {
  // The solver opens no file of its own, so where the stand-ins cannot be made the
  // closed descriptors stay closed, which is what they stand in for.
  command_line::ClosedStandardDescriptors closed;
  command_line::HoldClosedStandardDescriptors(&closed);
  memory_reserve = std::malloc(kMemoryReserve);
  if (memory_reserve == nullptr) return OutOfMemoryAtStartUp();
  std::set_new_handler(ReleaseReserveAndThrow);
  try {
    solver::AnswerWriter out(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
    solver::StdinSource source(out);
    solver::NumberReader numbers(source, solver::kInputBlockSize);
    solver::CaseReader cases(numbers);
    if (threads == 0) threads = solver::AvailableCpus();
    const bool show_progress = !quiet && isatty(STDERR_FILENO) == 1;
    if (threads == 1) return AnswerCases(cases, numbers, out, show_progress);
    // Made in static storage and never destroyed: the process's exit ends the threads where
    // they wait, sparing the wake and the exit of each that a join takes (about 0.1 ms of
    // a run on four threads; bench/README.md).
    alignas(solver::Workers) static unsigned char workers_storage[sizeof(solver::Workers)];
    solver::Workers& workers = *new (workers_storage) solver::Workers(threads);
    if (workers.Count() == 1) return AnswerCases(cases, numbers, out, show_progress);
    return AnswerCasesOnThreads(cases, numbers, out, source, workers, show_progress);
  } catch (const std::bad_alloc&) {
    // The buffers above are the first memory asked for: there is no case to name yet.
    return OutOfMemoryAtStartUp();
  }
}

}  // namespace

// The usage that --help prints.
constexpr std::string_view kUsage =
    "Usage: solver [-T COUNT] [-q] < cases\n"
    "       solver --help | --version\n"
    "\n"
    "Reads cases from standard input, each a count N, a modulus M and max(N, 1) values,\n"
    "all signed 64-bit integers, until a header with N + M <= 0 or the end of the\n"
    "input. Prints for each case, on a line of its own, the largest of the elementary\n"
    "symmetric sums e_1 ... e_N of its values, each reduced modulo M step by step.\n"
    "\n"
    "  -T, --threads=COUNT  use at most COUNT threads (default 1: no thread started);\n"
    "                       0 for one per CPU this process may run on; at most 1024\n"
    "  -q, --quiet          no progress line on a terminal during long cases\n"
    "      --help           print this usage and exit\n"
    "      --version        print the version and exit\n"
    "\n"
    "Exit status: 0 when the input ends at such a header or between cases; 1 on input\n"
    "that is not such cases, a read or write error, or a case too large for the memory\n"
    "left, reported as one line on standard error after the answers before it; 2 for\n"
    "a bad argument (nothing is read).\n";

// The options of solver/options.hpp; a refusal is one line on standard error, status 2.
int main(int argc, char** argv) {
  const solver::Options options = solver::ParseOptions(argc, argv);
  if (options.request == command_line::Request::kBadArguments) {
    std::fprintf(stderr, "%s\n", options.refusal.c_str());
    return 2;
  }
  if (options.request != command_line::Request::kRun) return command_line::Answer(options.request, "solver", kUsage);
  return Run(options.threads, options.quiet);
}
