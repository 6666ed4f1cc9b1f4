// Which vector instructions the motion kernels may use. Every kernel with an
// AVX2 path also has a portable one, and both give the same bytes.
#pragma once

// Not on Windows: there GCC assumes a 32-byte aligned stack for AVX spills
// while the ABI guarantees only 16 bytes, so an AVX2 kernel can fault.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define OCULA_HAVE_AVX2_PATHS 1
#else
#define OCULA_HAVE_AVX2_PATHS 0
#endif

namespace ocula {

// True when the AVX2 paths run: built here, supported by the processor and
// not switched off.
bool CpuHasAvx2();

// Switches the AVX2 paths off (false) or back on where supported (true), so
// that tests on an AVX2 machine can check the portable paths as well. Not to
// be called while a motion call runs.
void AllowAvx2Paths(bool allow);

}  // namespace ocula
