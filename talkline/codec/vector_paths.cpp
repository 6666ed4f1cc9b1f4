#include "talkline/codec/vector_paths.h"

#include <atomic>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define TALKLINE_X86_CPUID 1
#include <cpuid.h>
#endif

namespace talkline {
namespace {

struct ProcessorFeatures {
  bool sse2 = false;
  bool avx2 = false;   // with the YMM state saved by the operating system
  bool bmi2 = false;
  bool lzcnt = false;
};

ProcessorFeatures Detect() {
  ProcessorFeatures f;
#if defined(TALKLINE_X86_CPUID)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.sse2 = (d & (1u << 26)) != 0;
  bool ymmSaved = false;
  if ((c & (1u << 27)) && (c & (1u << 28))) {  // OSXSAVE and AVX
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    ymmSaved = (lo & 6u) == 6u;  // XMM and YMM state enabled
  }
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = ymmSaved && (b & (1u << 5)) != 0;
    f.bmi2 = (b & (1u << 8)) != 0;
  }
  if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) f.lzcnt = (c & (1u << 5)) != 0;
#endif
  return f;
}

const ProcessorFeatures& Features() {
  static const ProcessorFeatures features = Detect();
  return features;
}

std::atomic<bool> g_portableOnly{false};

// The SSE2 kernel is built for x86-64, and for 32-bit x86 built with SSE2.
constexpr bool kG711Sse2Built =
#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
    true;
#else
    false;
#endif

// AVX paths stay off on Windows: there GCC assumes a 32-byte aligned stack
// for AVX spills while the ABI guarantees only 16 bytes.
constexpr bool kAvxBuilt = kG711Sse2Built &&
#if defined(_WIN32) || !(defined(__GNUC__) || defined(__clang__))
                           false;
#else
                           true;
#endif

// The G.726 AVX2 loops are a build of their own (x86-64 Linux, see
// talkline/CMakeLists.txt).
constexpr bool kG726Avx2Built =
#if defined(TALKLINE_G726_AVX2)
    true;
#else
    false;
#endif

}  // namespace

bool VectorPathAllowed(VectorPath path) {
  if (g_portableOnly.load(std::memory_order_relaxed)) return false;
  const ProcessorFeatures& f = Features();
  switch (path) {
    case VectorPath::G711Sse2: return kG711Sse2Built && f.sse2;
    case VectorPath::G711Avx2: return kAvxBuilt && f.avx2;
    case VectorPath::G726Avx2: return kG726Avx2Built && f.avx2 && f.bmi2 && f.lzcnt;
  }
  return false;
}

void ForcePortablePaths(bool portable) { g_portableOnly.store(portable, std::memory_order_relaxed); }

}  // namespace talkline
