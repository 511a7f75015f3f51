#pragma once
// How many CPUs this process may run on, for -T 0, and binding a thread to some of them.

#include <pthread.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace solver {

// The CPUs in this process's affinity mask (sched_getaffinity), lowered to the
// CPU quota of its cgroup and of each cgroup above it where one is set (cgroup
// v2's cpu.max, "QUOTA PERIOD", rounded up: a quota of 1.5 CPUs gives 2). At
// least 1, also when neither can be read. O(CPUs + depth of the cgroup).
unsigned AvailableCpus();

// The CPUs in the calling thread's affinity mask (sched_getaffinity), in increasing
// order; empty when it cannot be read. O(CPUs the kernel's mask can name).
std::vector<unsigned> AffinityCpuList();

// Sets the affinity mask of thread to cpus (not empty); false when the system refuses
// (a CPU that is offline or outside the thread's cgroup, say). The kernel moves a thread
// that runs or waits to run elsewhere at once. O(largest of cpus).
bool SetAffinity(pthread_t thread, std::span<const unsigned> cpus);

// The CPUs that one cpu.max file's contents allow, rounded up and at least 1,
// or nothing for "max ..." (no quota) and for text that is not "QUOTA PERIOD"
// with both positive integers. O(length).
std::optional<unsigned> CpusOfQuota(std::string_view cpu_max);

}  // namespace solver
