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

// The CPUs in the affinity mask, with a set large enough for the kernel's mask
// (EINVAL means a larger one is needed), or 1 when it cannot be read.
unsigned AffinityCpus() {
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) return 1;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    const int read = sched_getaffinity(0, bytes, set);
    const int count = read == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (read == 0) return static_cast<unsigned>(std::max(count, 1));
    if (errno != EINVAL) return 1;
  }
  return 1;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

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
  unsigned cpus = AffinityCpus();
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
