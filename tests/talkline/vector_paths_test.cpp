// Every processor-specific path of the codecs is in every build that can
// have it, the sanitizer builds included, and runs wherever the processor
// has its instructions: a build that left one out would check only the
// portable code. The processor's features are read here through the
// compiler's own run-time check, not through the library's.
#include <gtest/gtest.h>

#include "talkline/codec/vector_paths.h"

namespace talkline {
namespace {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)

TEST(VectorPaths, EveryPathTheProcessorHasIsAllowed) {
  __builtin_cpu_init();
  ForcePortablePaths(false);
  const bool sse2 = __builtin_cpu_supports("sse2");
  const bool avx2 = __builtin_cpu_supports("avx2");
  const bool g726Avx2 = avx2 && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt");
  // SSE2 is built for x86-64 and for 32-bit builds made with SSE2; the AVX
  // paths are left out on Windows (its ABI's stack alignment), and the G.726
  // loops are built for x86-64 only.
#if defined(__x86_64__) || defined(__SSE2__)
  const bool sse2Built = true;
#else
  const bool sse2Built = false;
#endif
#if defined(_WIN32)
  const bool avxBuilt = false;
#else
  const bool avxBuilt = sse2Built;
#endif
#if defined(__x86_64__) && !defined(_WIN32)
  const bool g726Built = true;
#else
  const bool g726Built = false;
#endif
  EXPECT_EQ(VectorPathAllowed(VectorPath::G711Sse2), sse2Built && sse2);
  EXPECT_EQ(VectorPathAllowed(VectorPath::G711Avx2), avxBuilt && avx2);
  EXPECT_EQ(VectorPathAllowed(VectorPath::G726Avx2), g726Built && g726Avx2);
}

#else

TEST(VectorPaths, EveryPathTheProcessorHasIsAllowed) { GTEST_SKIP() << "no x86 vector paths in this build"; }

#endif

}  // namespace
}  // namespace talkline
