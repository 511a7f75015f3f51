#pragma once
// The progress of one long case on a terminal: one line on standard error, rewritten in
// place, erased when the case ends.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "solver/fold/fold_kernel.hpp"
#include "solver/product/tree/tree.hpp"

namespace solver {

// Folds whose plan (CasePlan::work) is at least this many steps get a progress line:
// about a second and more (0.19 to 0.62 ns a step on an AMD EPYC Zen 5, by modulus).
inline constexpr std::uint64_t kProgressWork = std::uint64_t{3} << 30;

// Products whose plan is at least this much work get one: a case of 10^7 values, none of
// them 0, takes 0.043 to 0.12 ns of CPU time a unit of CasePlan::work on an AMD EPYC Zen 5
// with the AVX-512 kernels (998,244,353 the least, then 10^9 + 7, 2^62 - 57, 2^40 - 87),
// so this is about a second (0.55 to 1.55 s; 10^9 + 7 1.0 s); smaller cases take less a unit.
inline constexpr std::uint64_t kProductProgressWork = std::uint64_t{3} << 32;

class ProgressLine final : public FoldProgress, public ProductProgress {
 public:
  // For case number case_number (from 1) of count values, written to fd with write(2),
  // whose failures are ignored (a line lost is no fault). Draws nothing yet.
  ProgressLine(int fd, std::uint64_t case_number, std::uint64_t count);
  // Erases the line if it was drawn: "\r", then ESC [ K, the rest of the line cleared.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // After done of n values are folded (0 < done <= n): redraws the line, at most four
  // times a second, "solver: case K, N values: P% done, about S s left", the share the
  // steps so far (done^2 of n^2) and the time left at the pace so far. One thread only
  // (the fold's calling thread). O(1), one clock read.
  void Folded(std::size_t done, std::size_t n) override;

  // As Folded, the share done being the product tree's (ProductProgress): one thread only
  // (the one that called the tree). O(1), one clock read.
  void Built(double share) override;

 private:
  // Redraws the line with the share done 0 <= share <= 1, unless it was drawn within
  // the last quarter of a second.
  void Draw(double share);

  using Clock = std::chrono::steady_clock;
  int fd_;
  std::uint64_t case_number_;
  std::uint64_t count_;
  Clock::time_point start_;
  Clock::time_point drawn_at_{};
  bool drawn_ = false;
};

}  // namespace solver
