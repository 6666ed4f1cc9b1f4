// ocula's AVX2 paths are in every Linux x86 build, the sanitizer builds
// included, and run wherever the processor and the operating system allow
// AVX2: a build that left them out would check only the portable code. The
// processor's features are read through the compiler's own run-time check.
#include <gtest/gtest.h>

#include "ocula/platform/processor_features.h"

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__clang__)

TEST(ProcessorFeatures, Avx2PathsRunWhereTheProcessorHasThem) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  ocula::ForcePortablePaths(false);
#if defined(_WIN32)
  EXPECT_FALSE(ocula::Avx2PathsUsable()) << "the Windows build keeps its AVX2 paths off";
  (void)avx2;
#else
  EXPECT_EQ(ocula::Avx2PathsUsable(), avx2);
#endif
  ocula::ForcePortablePaths(true);
  EXPECT_FALSE(ocula::Avx2PathsUsable());
  ocula::ForcePortablePaths(false);
}

#else

TEST(ProcessorFeatures, Avx2PathsRunWhereTheProcessorHasThem) { GTEST_SKIP() << "no x86 vector paths in this build"; }

#endif

}  // namespace
