#include "solver/parallel/cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace solver {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<unsigned> AffinityCpuList() {
  // A set large enough for the kernel's mask: EINVAL means a larger one is needed.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return {};
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    if (sched_getaffinity(0, bytes, set) != 0) {
      CPU_FREE(set);
      if (errno != EINVAL) return {};
      continue;
    }
    std::vector<unsigned> cpus;
    for (int cpu = 0; cpu < size; ++cpu) {
      if (CPU_ISSET_S(cpu, bytes, set)) cpus.push_back(static_cast<unsigned>(cpu));
    }
    CPU_FREE(set);
    return cpus;
  }
  return {};
}

bool SetAffinity(pthread_t thread, std::span<const unsigned> cpus) {
  // The set's size in CPUs: one past the largest, at least 1 (cpus is not empty).
  const int size = static_cast<int>(*std::max_element(cpus.begin(), cpus.end())) + 1;
  cpu_set_t* set = CPU_ALLOC(size);
  if (set == nullptr) return false;
  const std::size_t bytes = CPU_ALLOC_SIZE(size);
  CPU_ZERO_S(bytes, set);
  for (const unsigned cpu : cpus) CPU_SET_S(cpu, bytes, set);
  const bool set_done = pthread_setaffinity_np(thread, bytes, set) == 0;
  CPU_FREE(set);
  return set_done;
}

std::optional<unsigned> CpusOfQuota(std::string_view cpu_max) {
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view period_text = cpu_max.substr(space + 1);
  if (!period_text.empty() && period_text.back() == '\n') period_text.remove_suffix(1);
  std::uint64_t quota = 0, period = 0;
  const char* quota_end = cpu_max.data() + space;
  const char* period_end = period_text.data() + period_text.size();
  const auto q = std::from_chars(cpu_max.data(), quota_end, quota);
  const auto p = std::from_chars(period_text.data(), period_end, period);
  if (q.ec != std::errc() || q.ptr != quota_end || p.ec != std::errc() || p.ptr != period_end) return std::nullopt;
  if (quota == 0 || period == 0) return std::nullopt;
  // quota and period below 2^64 each: quota / period + 1 cannot wrap.
  const std::uint64_t cpus = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::min<std::uint64_t>(cpus, 1u << 30));
}

unsigned AvailableCpus() {
  unsigned cpus = std::max<unsigned>(static_cast<unsigned>(AffinityCpuList().size()), 1);
  // cgroup v2: /proc/self/cgroup holds "0::/path" and the group's files are
  // under /sys/fs/cgroup/path; a quota anywhere up the tree bounds this
  // process.
  const std::string groups = ReadWhole("/proc/self/cgroup");
  const std::size_t start = groups.find("0::");
  if (start == std::string::npos) return cpus;
  std::string path = groups.substr(start + 3, groups.find('\n', start) - start - 3);
  for (;;) {
    const std::optional<unsigned> quota = CpusOfQuota(ReadWhole("/sys/fs/cgroup" + path + "/cpu.max"));
    if (quota) cpus = std::min(cpus, *quota);
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path == "/") break;
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return cpus;
}

}  // namespace solver
