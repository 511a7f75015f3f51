#pragma once
// Many cases answered on several threads, their answers put in input order.
//
// The reading thread copies each case's values into the batch it is filling (a copy
// costs less than the reader took to parse them; a vector per case would cost an
// allocation each), or, for a small case whose values are plain, their bytes
// (CaseReader::SkipPlainValues: finding where plain numbers end costs a small part of
// parsing them), which the thread that answers the batch parses. A batch is handed over
// once it holds about kBatchWork fold steps, 4,096 cases or 16 KiB of bytes (so that
// cases of ten values share one handoff among dozens), and the workers, with the
// reading thread when it waits, answer the batches handed over, each batch on one
// thread. The reading thread puts the answers of finished batches in order as it goes,
// and all of them in Drain. The batches are a ring of a few per thread: when it is full
// the reading thread waits for the oldest, answering batches itself meanwhile. A tiny
// case, whose fold costs less than its handing over, is answered by the reading thread
// itself when no batch waits, its answer put at once (AnswersHere, PutAnswer).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "solver/case_answer.hpp"
#include "solver/io/case_reader.hpp"
#include "solver/io/input.hpp"
#include "solver/io/output.hpp"
#include "solver/memory/large_allocator.hpp"
#include "solver/parallel/workers.hpp"

namespace solver {

class CaseBatches final : public PendingAnswers {
 public:
  // Fold steps (CasePlan::work) a batch takes before it is handed over: some tens of
  // microseconds, against about one for a handoff.
  static constexpr std::uint64_t kBatchWork = std::uint64_t{1} << 18;

  // The most values of a case that AnswersHere takes: a fold of at most 45 steps, which
  // costs less than parsing the values.
  static constexpr std::uint64_t kAnsweredHereAtMost = 10;

  // The calling thread alone calls the members below; workers and out outlive this.
  // Throws std::bad_alloc when the ring cannot be made. Starts no work yet.
  CaseBatches(Workers& workers, AnswerWriter& out);
  // Release, without its Drain: what is handed over and not answered yet is answered,
  // and its answers dropped.
  ~CaseBatches();

  // Adds a case read with header, values and its plan (plan.work <= 2^21, small enough
  // that its answer may wait behind others: the caller answers long cases itself after
  // Release), and puts the answers of the batches already finished. Returns false once
  // a write failed or an earlier case ran out of memory (OutOfMemory). Throws
  // std::bad_alloc when the batch cannot grow; nothing is added then. Amortised
  // O(values) plus the answers put.
  bool Add(const CaseHeader& header, std::span<const std::int64_t> values, const CasePlan& plan);

  // Whether AddPlain takes the case of header: one of at most 2,048 values (a fold of
  // n (n - 1) / 2 < 2^21 steps at most, as Add takes) too few for the product path
  // (BelowProductSize), so that its plan needs no values. As BelowProductSize.
  static bool TakesPlain(const CaseHeader& header);

  // Add for a case that TakesPlain, whose values are the plain bytes that
  // CaseReader::SkipPlainValues gave (its plan is PlanWithoutProduct), copied here.
  // Amortised O(bytes) plus the answers put.
  bool AddPlain(const CaseHeader& header, std::span<const unsigned char> plain);

  // Whether the reading thread answers a case of header itself when nothing added waits
  // (then Idle and PutAnswer): one of at most kAnsweredHereAtMost values, whose fold
  // costs less than handing its values over costs this thread (the bytes scanned and
  // copied, the case's record written into lines another thread read: bench/README.md).
  // O(1).
  static bool AnswersHere(const CaseHeader& header) { return header.ValueCount() <= kAnsweredHereAtMost; }

  // Puts the answers of the batches already finished; then whether every case added has
  // its answer put (none waits in a batch), so that PutAnswer may follow. False after a
  // fault (Add's false). O(1) when nothing was added since the last true, else amortised
  // O(the answers put).
  bool Idle() {
    return (!failed_ && filling_empty_ && written_ == handed_over_.load(std::memory_order_relaxed)) || IdleAfterPuts();
  }

  // Puts the answer of a case of work <= 2^21 that the calling thread answered, when
  // Idle() was true and nothing was added since, with the writes of answers as Add's
  // cases have them. Returns false as Add. Amortised O(1).
  bool PutAnswer(std::int64_t answer, std::uint64_t work);

  // Answers every case added (the reading thread too) and puts the answers in order,
  // up to the first case that ran out of memory. Returns false as Add.
  bool Drain();

  // Drain for a read that may wait (StdinSource); its result is kept for the next call.
  void PutAll() override { Drain(); }

  // Drain, then frees workers for a job of their own (the parallel fold of a long case):
  // the workers' part (Workers::Start on every thread of workers but the calling one)
  // starts at the first Add and ends here. Returns false as Add.
  bool Release();

  // After false from Add or Drain: the report of the case that ran out of memory, with
  // every answer before it put, or nullptr when a write failed. O(1).
  const char* OutOfMemory() const { return failure_report_[0] != '\0' ? failure_report_.data() : nullptr; }

 private:
  static constexpr std::size_t kFrontPadding = 8;
  static constexpr std::size_t kPadding = 16;

  struct Case {
    CaseHeader header;
    CasePlan plan;
    std::size_t offset;  // of its values in Batch::values, or of its bytes in Batch::bytes when plain
    std::size_t size;    // its values
    bool plain;
  };
  struct Batch {
    LargeVector<std::int64_t> values;  // the cases' values one after another
    // The plain cases' bytes one after another, with kFrontPadding bytes before and
    // kPadding after (white space), which ReadPlainNumbers reads.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(kFrontPadding + kPadding, ' ');
    LargeVector<std::int64_t> parsed;  // a plain case's values, by the thread answering
    std::vector<Case> cases;
    std::vector<std::int64_t> answers;
    std::uint64_t work = 0;
    std::size_t failed_at = 0;  // cases.size() when every case was answered
    // The low 32 bits of the batch's sequence number + 1 once answered (32 bits for
    // the futex, as wake_); written by the thread that answered it (release), read by
    // the reading thread (acquire). A slot's numbers differ by the ring's size.
    std::atomic<std::uint32_t> answered{0};
  };

  // Puts the finished answers and finds the slot to fill: nullptr when Add is to
  // return false.
  Batch* Filling();
  // Adds the case to the batch filling, handing it over when full.
  void Added(Batch& batch, const CaseHeader& header, const CasePlan& plan, std::size_t offset, std::size_t size,
             bool plain);
  void Serve();
  // Ends the workers' part: sets closed_, wakes them, joins.
  void StopServing();
  // Takes the next batch handed over and answers it; false when there is none.
  bool AnswerOne();
  void Answer(Batch& batch);
  void HandOver();
  // Puts batch number written_'s answers, waiting for it when wait; false when it was
  // not finished (without wait) or a fault ended the run.
  bool PutNext(bool wait);
  // Puts every finished batch's answers in order; false after a fault.
  bool PutFinished();
  // Idle once the fast test failed: PutFinished, then the test again.
  bool IdleAfterPuts();
  // Counts work < 2^63 of answers just put (a batch's or a case's), flushing the output once the work since the
  // last flush passes kWorkBeforeWrite; false when the flush failed (failed_ then set).
  bool CountPutWork(std::uint64_t work);

  Workers& workers_;
  AnswerWriter& out_;
  std::vector<std::unique_ptr<Batch>> ring_;
  std::function<void(unsigned)> serve_;
  // Batches handed over, written by the reading thread (release), read by the workers.
  std::atomic<std::uint64_t> handed_over_{0};
  std::atomic<std::uint64_t> taken_{0};  // batches taken for answering, <= handed over
  std::atomic<bool> closed_{false};      // set by StopServing
  // Raised at a handover that wakes a worker (HandOver) and at closing; the workers
  // wait on it. 32 bits, the width that std::atomic waits on with a futex directly:
  // libstdc++ 12 waits on wider ones through a shared proxy, which lost a wake-up here
  // (seen under AddressSanitizer).
  std::atomic<std::uint32_t> wake_{0};
  // The reading thread's alone:
  std::uint64_t written_ = 0;  // batches whose answers are put
  std::uint64_t work_since_flush_ = 0;
  bool filling_empty_ = true;               // no case in the batch being filled
  bool serving_ = false;                    // the workers' part is under way
  bool failed_ = false;                     // a case ran out of memory or a write failed
  std::array<char, 128> failure_report_{};  // empty but for an out-of-memory report
};

}  // namespace solver
