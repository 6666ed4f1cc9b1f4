// Whether ocula's processor-specific paths may run here. Every kernel with
// an AVX2 path also has a portable one giving the same bytes, and asks this
// one place before it takes the AVX2 path.
#pragma once

// AVX2 paths are built for x86 only, and not on Windows: there GCC assumes a
// 32-byte aligned stack for AVX spills while the ABI guarantees 16 bytes, so
// an AVX2 kernel can fault.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define OCULA_HAVE_AVX2_PATHS 1
#else
#define OCULA_HAVE_AVX2_PATHS 0
#endif

// Marks a function compiled for AVX2 (only where OCULA_HAVE_AVX2_PATHS is 1).
#define OCULA_AVX2_FUNCTION __attribute__((target("avx2")))

// A loop body written once and inlined into both the portable and the AVX2
// function of a path, so that the compiler vectorises each for its target.
#define OCULA_INLINE inline __attribute__((always_inline))

namespace ocula {

// True when the AVX2 paths may run: built in, the processor has AVX2, the
// operating system saves the 256-bit registers, and the portable paths are
// not forced.
bool Avx2PathsUsable();

// true: every kernel takes its portable path (tests compare the paths with
// this); false: back to what the processor offers. Safe to call at any
// time; a call already running keeps the path it chose.
void ForcePortablePaths(bool force);

}  // namespace ocula
