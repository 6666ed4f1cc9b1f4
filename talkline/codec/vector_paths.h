// The one place that says whether a processor-specific path of the codecs
// may run here: the build made it, the processor has its instructions, the
// operating system saves their registers, and the portable switch is off.
// Every vector path asks before it runs; the tests force the portable code
// with the switch and compare.
#pragma once

namespace talkline {

enum class VectorPath {
  G711Sse2,  // the SSE2 mu-law kernel
  G711Avx2,  // the AVX2 mu-law kernel
  G726Avx2,  // the G.726 encoder loops built for AVX2, BMI2 and LZCNT
};

// True when path may run in this process now.
bool VectorPathAllowed(VectorPath path);

// With true, no vector path runs (each caller takes its portable code) until
// it is called with false. For tests and benchmarks; any thread, any time.
void ForcePortablePaths(bool portable);

}  // namespace talkline
