#pragma once
// The instruction sets of the running CPU that the vector kernels use, probed once for
// the fold (solver/fold) and the transforms (solver/product) alike. A feature counts
// only when the CPU reports it (CPUID) and the OS saves the registers it needs across
// context switches (XCR0, read by XGETBV): the YMM state for AVX2 and FMA, the opmask
// and ZMM state besides for AVX-512. Off x86-64 no feature is reported.

#include <cstdint>
#include <string>

namespace solver::cpu {

// One bit per instruction set; a kernel needs the set of those its code is compiled for.
using Features = std::uint32_t;
inline constexpr Features kAvx2 = 1u << 0;      // AVX2 (with AVX)
inline constexpr Features kFma = 1u << 1;       // FMA3
inline constexpr Features kAvx512f = 1u << 2;   // AVX-512 Foundation
inline constexpr Features kAvx512dq = 1u << 3;  // AVX-512 Doubleword and Quadword

// The features of the running CPU that its OS lets programs use, found on the first
// call. O(1).
Features ThisCpu();

// True when the running CPU has every feature of needed (always for 0). O(1).
inline bool CpuHas(Features needed) { return (ThisCpu() & needed) == needed; }

// The names of the features, for messages: "AVX2, FMA", or "none" for 0. O(1).
std::string FeatureNames(Features features);

// The instruction-set levels that the kernels are written for, each a superset of the
// one before it; a file of a level's code is named for it and compiled with its flags
// (cmake/isa.cmake). Every path (fold, product) has one table of kernels per level.
enum class IsaLevel {
  kPortable,  // plain C++, every CPU
  kAvx2,      // AVX2
  kFma,       // AVX2 and FMA
  kAvx512,    // AVX-512F and AVX-512DQ, with AVX2 and FMA
};
inline constexpr IsaLevel kIsaLevels[] = {IsaLevel::kPortable, IsaLevel::kAvx2, IsaLevel::kFma, IsaLevel::kAvx512};

// The level's name for messages and test listings: "portable", "avx2", "fma" or
// "avx512". O(1).
const char* LevelName(IsaLevel level);

// The features the level's code is compiled for (0 for kPortable). O(1).
Features LevelNeeds(IsaLevel level);

// True when the running CPU can run the level's code: kPortable always, another level
// in an x86-64 build on a CPU with all of LevelNeeds(level). O(1).
inline bool LevelSupported(IsaLevel level) { return CpuHas(LevelNeeds(level)); }

// The highest level the running CPU supports, found once: the level whose tables the
// programs run. O(1).
IsaLevel ThisCpuLevel();

}  // namespace solver::cpu
