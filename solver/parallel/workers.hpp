#pragma once
// A fixed group of threads that run one job at a time together with the thread
// that hands it over (fork and join), for the parallel fold and the parallel
// cases.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

namespace solver {

// Items [start, end) of a job's share.
struct ItemRange {
  std::size_t start, end;
};

// Share k of count that cut items [0, n) into runs of ceil(n / count), the last ones
// shorter or empty: 0 <= k < count, n < 2^63 (so n + count - 1 and start + run do not
// wrap). O(1).
constexpr ItemRange ShareOf(std::size_t n, unsigned count, unsigned k) {
  const std::size_t run = (n + count - 1) / count;
  const std::size_t start = std::min(n, k * run);
  return {start, std::min(n, start + run)};
}

class Workers {
 public:
  // Starts threads - 1 threads (threads >= 1; none for 1). A thread that cannot
  // be started (std::thread's std::system_error, EAGAIN under `ulimit -u`)
  // leaves fewer: never an error. When 2 <= threads == the CPUs of the caller's
  // affinity mask, each thread, the caller's too until the destructor, is bound to a
  // CPU of its own in that mask, counted on from the one the caller runs on: the
  // kernel here queues a woken thread on its waker's CPU, where it waits for the
  // waker's time slice while other CPUs idle (bench/README.md). A binding the system
  // refuses is skipped. O(threads) thread starts plus O(CPUs).
  explicit Workers(unsigned threads);
  // Stops and joins the threads, and gives the caller its affinity mask back; no job
  // may be under way.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The threads that a job can run on: those started and the caller's, >= 1.
  // O(1).
  unsigned Count() const { return static_cast<unsigned>(threads_.size()) + 1; }

  // Runs job(k) once for each 0 <= k < count <= Count(), job(0) on the calling thread
  // and job(k) on started thread k - 1, and returns when every call has returned; then
  // rethrows the first exception that a call threw, if any (the others are dropped).
  // Start, Join and Run are called from one thread only, and job must not call them.
  // Every call of job happens after Run is entered and before it returns (an
  // acquire-release handoff each way). With count >= 2 every started thread wakes; with
  // count 1 none. O(Count()) wake-ups plus the job.
  void Run(unsigned count, const std::function<void(unsigned)>& job);

  // The two halves of Run, for a caller that works on while the threads run: Start runs
  // job(k) for 1 <= k < count on the threads and returns at once; Join waits for those
  // calls and rethrows as Run. Between them no other Start or Run; job must outlive
  // Join.
  void Start(unsigned count, const std::function<void(unsigned)>& job);
  void Join();

 private:
  void Serve(unsigned k);

  std::vector<std::jthread> threads_;
  std::vector<unsigned> caller_cpus_;  // the caller's mask, when it was bound; else empty
  // Written by Run before generation_ is raised, read by the threads after they
  // see it.
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned count_ = 0;
  std::exception_ptr failure_;  // the first exception of the job under way, under failed_
  std::atomic<bool> failed_{false};
  std::atomic<std::uint32_t> generation_{0};  // raised once per job, and once more to stop
  std::atomic<std::uint32_t> running_{0};     // started threads yet to finish the job under way
  bool stopping_ = false;
};

}  // namespace solver
