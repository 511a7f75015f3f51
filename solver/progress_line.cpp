/*
 * Turns shares of work done into a percentage and a time-left estimate on one rewritten terminal
 * line; Folded and Built both feed Draw, whose drawn_ flag tells the destructor whether there is a
 * line to erase.
 */
#include "solver/progress_line.hpp"

#include <unistd.h>

#include <cstdio>

namespace solver {

ProgressLine::ProgressLine(int fd, std::uint64_t case_number, std::uint64_t count)
    : fd_(fd), case_number_(case_number), count_(count), start_(Clock::now()) {}

ProgressLine::~ProgressLine() {
  if (drawn_) [[maybe_unused]]
    const ssize_t n = write(fd_, "\r\x1b[K", 4);
}

void ProgressLine::Folded(std::size_t done, std::size_t n) {
  const double share = static_cast<double>(done) / static_cast<double>(n);
  // With 500 of 1000 values folded the share is 0.25, not 0.5.
  Draw(share * share);  // of the triangle's n^2 / 2 steps
}

void ProgressLine::Built(double share) { Draw(share); }

void ProgressLine::Draw(double share) {
  const Clock::time_point now = Clock::now();
  // A skipped call leaves drawn_at_ alone, so frequent calls cannot postpone the next redraw.
  if (drawn_ && now - drawn_at_ < std::chrono::milliseconds(250)) return;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // A quarter done after 10 s gives 10 * 0.75 / 0.25 = 30 s left; the test avoids dividing by a
  // zero share.
  const double left = share > 0 ? elapsed * (1 - share) / share : 0;
  char line[160];
  // Three numbers below 2^64 and 60 other bytes: within the array.
  const int length =
      std::snprintf(line, sizeof line, "\rsolver: case %llu, %llu values: %d%% done, about %.0f s left\x1b[K",
                    static_cast<unsigned long long>(case_number_), static_cast<unsigned long long>(count_),
                    static_cast<int>(share * 100), left);
  if (length > 0) [[maybe_unused]]
    const ssize_t written = write(fd_, line, static_cast<std::size_t>(length));
  drawn_ = true;
  drawn_at_ = now;
}

}  // namespace solver
