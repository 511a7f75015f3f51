#include "solver/cpu/features.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace solver::cpu {
namespace {

#if defined(__x86_64__)
// XCR0, the state components the OS saves; requires CPUID's OSXSAVE. Inline assembly
// rather than _xgetbv, which needs the file compiled for XSAVE.
std::uint64_t ExtendedControlRegister0() {
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

Features Probe() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  const bool avx = (ecx & bit_AVX) != 0, fma = (ecx & bit_FMA) != 0;
  if ((ecx & bit_OSXSAVE) == 0) return 0;  // no XGETBV: the OS enables no extended state
  const std::uint64_t xcr0 = ExtendedControlRegister0();
  constexpr std::uint64_t kYmmState = 0x6;   // bits 1, 2: SSE and the upper halves of YMM
  constexpr std::uint64_t kZmmState = 0xE6;  // and bits 5, 6, 7: opmask, ZMM 0-15's upper halves, ZMM 16-31
  const bool ymm = (xcr0 & kYmmState) == kYmmState, zmm = (xcr0 & kZmmState) == kZmmState;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) ebx = 0;  // no leaf 7: none of its features
  Features features = 0;
  if (ymm && avx && (ebx & bit_AVX2) != 0) features |= kAvx2;
  if (ymm && fma) features |= kFma;
  if (zmm && (ebx & bit_AVX512F) != 0) features |= kAvx512f;
  if (zmm && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512DQ) != 0) features |= kAvx512dq;
  return features;
}
#else
Features Probe() { return 0; }
#endif

}  // namespace

Features ThisCpu() {
  static const Features features = Probe();
  return features;
}

std::string FeatureNames(Features features) {
  static constexpr struct {
    Features feature;
    const char* name;
  } kNames[] = {{kAvx2, "AVX2"}, {kFma, "FMA"}, {kAvx512f, "AVX-512F"}, {kAvx512dq, "AVX-512DQ"}};
  std::string names;
  for (const auto& [feature, name] : kNames) {
    if ((features & feature) == 0) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names.empty() ? "none" : names;
}

const char* LevelName(IsaLevel level) {
  switch (level) {
    case IsaLevel::kPortable: return "portable";
    case IsaLevel::kAvx2: return "avx2";
    case IsaLevel::kFma: return "fma";
    case IsaLevel::kAvx512: return "avx512";
  }
  return "unknown";
}

Features LevelNeeds(IsaLevel level) {
  switch (level) {
    case IsaLevel::kPortable: return 0;
    case IsaLevel::kAvx2: return kAvx2;
    case IsaLevel::kFma: return kAvx2 | kFma;
    case IsaLevel::kAvx512: return kAvx2 | kFma | kAvx512f | kAvx512dq;
  }
  return 0;
}

IsaLevel ThisCpuLevel() {
  static const IsaLevel level = [] {
    IsaLevel highest = IsaLevel::kPortable;
    for (const IsaLevel l : kIsaLevels)
      if (LevelSupported(l)) highest = l;
    return highest;
  }();
  return level;
}

}  // namespace solver::cpu
