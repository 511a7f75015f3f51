#pragma once
// How many CPUs this process may run on, for -T 0.

#include <optional>
#include <string_view>

namespace solver {

// The CPUs in this process's affinity mask (sched_getaffinity), lowered to the
// CPU quota of its cgroup and of each cgroup above it where one is set (cgroup
// v2's cpu.max, "QUOTA PERIOD", rounded up: a quota of 1.5 CPUs gives 2). At
// least 1, also when neither can be read. O(CPUs + depth of the cgroup).
unsigned AvailableCpus();

// The CPUs that one cpu.max file's contents allow, rounded up and at least 1,
// or nothing for "max ..." (no quota) and for text that is not "QUOTA PERIOD"
// with both positive integers. O(length).
std::optional<unsigned> CpusOfQuota(std::string_view cpu_max);

}  // namespace solver
