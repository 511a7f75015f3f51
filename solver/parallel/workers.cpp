#include "solver/parallel/workers.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <span>
#include <system_error>
#include <vector>

#include "solver/parallel/cpus.hpp"

namespace solver {

Workers::Workers(unsigned threads) {
  const std::vector<unsigned> cpus = threads >= 2 ? AffinityCpuList() : std::vector<unsigned>();
  // Only with one CPU per thread: with fewer threads than CPUs, solvers started side
  // by side from one CPU would bind to the same few CPUs while the others idle.
  const bool bind = threads == cpus.size();
  // The caller's CPU, or the mask's first when it is not in the mask (or unknown).
  std::size_t first = 0;
  if (bind) {
    const int here = sched_getcpu();
    const auto at = std::find(cpus.begin(), cpus.end(), static_cast<unsigned>(here));
    if (here >= 0 && at != cpus.end()) first = static_cast<std::size_t>(at - cpus.begin());
  }
  // k < threads == cpus.size(): the indices below are in the mask.
  const auto cpu_of = [&](unsigned k) { return std::span<const unsigned>(&cpus[(first + k) % cpus.size()], 1); };
  for (unsigned k = 1; k < threads; ++k) {
    try {
      threads_.emplace_back([this, k] { Serve(k); });
    } catch (const std::system_error&) {
      break;  // no more threads now: run with those started
    }
    // Bound from here, since the new thread may wait to run behind this one.
    if (bind) SetAffinity(threads_.back().native_handle(), cpu_of(k));
  }
  if (bind && !threads_.empty() && SetAffinity(pthread_self(), cpu_of(0))) caller_cpus_ = cpus;
}

Workers::~Workers() {
  stopping_ = true;
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  if (!caller_cpus_.empty()) SetAffinity(pthread_self(), caller_cpus_);
  // std::jthread joins on destruction.
}

void Workers::Serve(unsigned k) {
  std::uint32_t seen = 0;
  for (;;) {
    generation_.wait(seen, std::memory_order_acquire);
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_) return;
    if (k < count_) {
      try {
        (*job_)(k);
      } catch (...) {
        if (!failed_.exchange(true, std::memory_order_acq_rel)) failure_ = std::current_exception();
      }
    }
    // Every thread answers every job, taking part or not, so that the next Run
    // writes job_ and count_ only once none of them reads them any more.
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) running_.notify_one();
  }
}

void Workers::Start(unsigned count, const std::function<void(unsigned)>& job) {
  job_ = &job;
  count_ = count;
  failed_.store(false, std::memory_order_relaxed);
  failure_ = nullptr;
  const auto started = static_cast<std::uint32_t>(threads_.size());
  running_.store(count > 1 ? started : 0, std::memory_order_relaxed);
  if (count > 1) {
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
  }
}

void Workers::Join() {
  for (std::uint32_t left; (left = running_.load(std::memory_order_acquire)) != 0;) running_.wait(left);
  if (failed_.load(std::memory_order_acquire)) std::rethrow_exception(failure_);
}

void Workers::Run(unsigned count, const std::function<void(unsigned)>& job) {
  Start(count, job);
  try {
    job(0);
  } catch (...) {
    if (!failed_.exchange(true, std::memory_order_acq_rel)) failure_ = std::current_exception();
  }
  Join();
}

}  // namespace solver
