#include "solver/case_batches.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

namespace solver {
namespace {

// Batches in the ring per thread: enough for each to have one waiting while it answers
// one and the reading thread fills another.
constexpr std::size_t kBatchesPerThread = 4;

// Cases a batch takes at most, for cases of one value (no work) and the like.
constexpr std::size_t kBatchCases = 4096;

// Bytes of plain cases a batch takes at most, some microseconds of parsing, so that the
// ring's buffers stay small and are reused, not faulted in anew (4,096 cases of ten
// full-range values would take 800 KB).
constexpr std::size_t kBatchBytes = std::size_t{1} << 14;

// 2,048 values fold in 2,048 * 2,047 / 2 < 2^21 = kWorkBeforeWrite steps.
constexpr std::uint64_t kPlainCasesAtMost = 2048;

}  // namespace

CaseBatches::CaseBatches(Workers& workers, AnswerWriter& out) : workers_(workers), out_(out) {
  ring_.resize(kBatchesPerThread * workers.Count());
  for (auto& batch : ring_) batch = std::make_unique<Batch>();
  serve_ = [this](unsigned) { Serve(); };
}

CaseBatches::~CaseBatches() {
  if (serving_) StopServing();
}

void CaseBatches::StopServing() {
  closed_.store(true, std::memory_order_release);
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_all();
  workers_.Join();  // Answer catches what a case throws: nothing to rethrow
  closed_.store(false, std::memory_order_relaxed);
  serving_ = false;
}

bool CaseBatches::Release() {
  const bool drained = Drain();
  if (serving_) StopServing();
  return drained;
}

void CaseBatches::Serve() {
  for (;;) {
    // Read before looking for work: a handover or the closing after it changes it, and
    // the wait below then returns at once.
    const std::uint32_t seen = wake_.load(std::memory_order_acquire);
    if (AnswerOne()) continue;
    if (closed_.load(std::memory_order_acquire)) return;
    wake_.wait(seen, std::memory_order_acquire);
  }
}

bool CaseBatches::AnswerOne() {
  std::uint64_t taken = taken_.load(std::memory_order_relaxed);
  for (;;) {
    if (taken == handed_over_.load(std::memory_order_acquire)) return false;
    if (taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel)) break;
  }
  Batch& batch = *ring_[taken % ring_.size()];
  Answer(batch);
  batch.answered.store(static_cast<std::uint32_t>(taken + 1), std::memory_order_release);
  batch.answered.notify_all();
  return true;
}

void CaseBatches::Answer(Batch& batch) {
  // answers has room for every case (Add), so nothing here allocates but the cases'
  // own answers, whose std::bad_alloc stops the batch at that case.
  batch.failed_at = batch.cases.size();
  for (std::size_t j = 0; j < batch.cases.size(); ++j) {
    const Case& c = batch.cases[j];
    try {
      std::int64_t* values = batch.values.data() + c.offset;
      if (c.plain) {
        batch.parsed.resize(c.size);
        values = batch.parsed.data();
        ReadPlainNumbers(batch.bytes.data() + c.offset, c.size, values);
      }
      batch.answers[j] = CaseAnswer({values, c.size}, c.header.modulus, c.plan);
    } catch (const std::bad_alloc&) {
      batch.failed_at = j;
      return;
    }
  }
}

CaseBatches::Batch* CaseBatches::Filling() {
  if (failed_ || !PutFinished()) return nullptr;
  if (!serving_) {
    workers_.Start(workers_.Count(), serve_);
    serving_ = true;
  }
  const std::uint64_t filling = handed_over_.load(std::memory_order_relaxed);
  // The ring's slot is free once its last batch's answers are put.
  while (filling - written_ >= ring_.size()) {
    if (!PutNext(true)) return nullptr;
  }
  return ring_[filling % ring_.size()].get();
}

bool CaseBatches::Add(const CaseHeader& header, std::span<const std::int64_t> values, const CasePlan& plan) {
  Batch* const batch = Filling();
  if (batch == nullptr) return false;
  // Undone when Added throws, so that nothing is added then.
  const std::size_t offset = batch->values.size();
  batch->values.insert(batch->values.end(), values.begin(), values.end());
  try {
    Added(*batch, header, plan, offset, values.size(), false);
  } catch (const std::bad_alloc&) {
    batch->values.resize(offset);
    throw;
  }
  return true;
}

bool CaseBatches::TakesPlain(const CaseHeader& header) {
  return header.ValueCount() <= kPlainCasesAtMost && BelowProductSize(header.ValueCount(), header.modulus);
}

bool CaseBatches::IdleAfterPuts() {
  if (failed_ || !PutFinished()) return false;
  return written_ == handed_over_.load(std::memory_order_relaxed) && filling_empty_;
}

bool CaseBatches::PutAnswer(std::int64_t answer, std::uint64_t work) {
  if (failed_ || !out_.Put(answer)) {
    failed_ = true;
    return false;
  }
  return CountPutWork(work);
}

bool CaseBatches::CountPutWork(std::uint64_t work) {
  // The sum before it is <= kWorkBeforeWrite = 2^21 and work < 2^63: it cannot wrap.
  work_since_flush_ += work;
  if (work_since_flush_ > kWorkBeforeWrite) {
    work_since_flush_ = 0;
    if (!out_.Flush()) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool CaseBatches::AddPlain(const CaseHeader& header, std::span<const unsigned char> plain) {
  Batch* const batch = Filling();
  if (batch == nullptr) return false;
  // Before the padding, which stays at the end; undone when Added throws.
  const std::size_t offset = batch->bytes.size() - kPadding;
  batch->bytes.insert(batch->bytes.end() - kPadding, plain.begin(), plain.end());
  try {
    Added(*batch, header, PlanWithoutProduct(header.ValueCount()), offset, header.ValueCount(), true);
  } catch (const std::bad_alloc&) {
    batch->bytes.erase(batch->bytes.begin() + static_cast<std::ptrdiff_t>(offset), batch->bytes.end() - kPadding);
    throw;
  }
  return true;
}

void CaseBatches::Added(Batch& batch, const CaseHeader& header, const CasePlan& plan, std::size_t offset,
                        std::size_t size, bool plain) {
  // The second step undoes the first when it throws, so that nothing is added then.
  batch.answers.push_back(0);
  try {
    batch.cases.push_back({header, plan, offset, size, plain});
  } catch (const std::bad_alloc&) {
    batch.answers.pop_back();
    throw;
  }
  filling_empty_ = false;
  // plan.work is at most kWorkBeforeWrite here (Add's contract): the sum cannot wrap.
  batch.work += plan.work;
  if (batch.work >= kBatchWork || batch.cases.size() >= kBatchCases || batch.bytes.size() >= kBatchBytes) HandOver();
}

void CaseBatches::HandOver() {
  // A sleeping worker is woken only once two batches wait: waking one costs this thread
  // microseconds, as long as filling a batch of tiny cases takes. One batch waiting
  // alone is taken by a worker that finishes its own, or by this thread when it needs
  // the answers (PutNext answers what no one has taken before it waits).
  filling_empty_ = true;
  const std::uint64_t handed = handed_over_.fetch_add(1, std::memory_order_release) + 1;
  if (handed - taken_.load(std::memory_order_relaxed) < 2) return;
  wake_.fetch_add(1, std::memory_order_release);
  wake_.notify_one();
}

bool CaseBatches::PutNext(bool wait) {
  Batch& batch = *ring_[written_ % ring_.size()];
  const auto answered = static_cast<std::uint32_t>(written_ + 1);
  while (batch.answered.load(std::memory_order_acquire) != answered) {
    if (!wait) return false;
    // Answer batches meanwhile; with none left to take, sleep until this one is done.
    if (!AnswerOne()) {
      const std::uint32_t seen = batch.answered.load(std::memory_order_acquire);
      if (seen != answered) batch.answered.wait(seen, std::memory_order_acquire);
    }
  }
  for (std::size_t j = 0; j < batch.failed_at; ++j) {
    if (!out_.Put(batch.answers[j])) {
      failed_ = true;
      return false;
    }
  }
  if (batch.failed_at != batch.cases.size()) {
    failure_report_ = OutOfMemoryReport(batch.cases[batch.failed_at].header);
    failed_ = true;
    return false;
  }
  if (!CountPutWork(batch.work)) return false;
  batch.values.clear();
  batch.bytes.resize(kFrontPadding);
  batch.bytes.resize(kFrontPadding + kPadding, ' ');
  batch.cases.clear();
  batch.answers.clear();
  batch.work = 0;
  ++written_;
  return true;
}

bool CaseBatches::PutFinished() {
  const std::uint64_t handed = handed_over_.load(std::memory_order_relaxed);
  while (written_ != handed) {
    if (!PutNext(false)) return !failed_;
  }
  return true;
}

bool CaseBatches::Drain() {
  if (failed_) return false;
  // A batch being filled has cases. While the ring is full, the slot it would take still
  // holds an earlier batch to be put, and no batch is being filled.
  const std::uint64_t filling = handed_over_.load(std::memory_order_relaxed);
  if (filling - written_ < ring_.size() && !ring_[filling % ring_.size()]->cases.empty()) HandOver();
  const std::uint64_t handed = handed_over_.load(std::memory_order_relaxed);
  while (written_ != handed) {
    if (!PutNext(true)) return false;
  }
  return true;
}

}  // namespace solver
