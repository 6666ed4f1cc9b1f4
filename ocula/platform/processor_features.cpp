#include "ocula/platform/processor_features.h"

#include <atomic>

#if OCULA_HAVE_AVX2_PATHS
#include <cpuid.h>
#endif

namespace ocula {
namespace {

#if OCULA_HAVE_AVX2_PATHS

// The processor reports AVX2 and the operating system has enabled the SSE
// and AVX register state (XCR0 bits 1 and 2), without which AVX faults.
bool DetectAvx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool osSavesRegisters = (ecx & bit_OSXSAVE) != 0;
  const bool hasAvx = (ecx & bit_AVX) != 0;
  if (!osSavesRegisters || !hasAvx) return false;
  unsigned xcr0Low = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 0x6u) != 0x6u) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0;
}

bool ProcessorHasAvx2() {
  static const bool has = DetectAvx2();
  return has;
}

#endif

std::atomic<bool> g_forcePortable{false};

}  // namespace

bool Avx2PathsUsable() {
#if OCULA_HAVE_AVX2_PATHS
  return !g_forcePortable.load(std::memory_order_relaxed) && ProcessorHasAvx2();
#else
  return false;
#endif
}

void ForcePortablePaths(bool force) { g_forcePortable.store(force, std::memory_order_relaxed); }

}  // namespace ocula
