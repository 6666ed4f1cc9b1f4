// The buffer encoder's loops compiled for AVX2, BMI2 and LZCNT (the build
// gives this file those flags on x86-64 Linux): three-operand vector
// instructions, the zero predictor in one 8-lane register, shifts without
// the count register, and a one-cycle count of leading zeros.
#include "talkline/codec/g726_encode_avx2.h"

// Without those flags (TALKLINE_G726_AVX2 not defined) this is one more
// build of the baseline loops, which VectorPathAllowed never lets run.
#if defined(TALKLINE_G726_AVX2) && (!defined(__AVX2__) || !defined(__BMI2__) || !defined(__LZCNT__))
#error "g726_encode_avx2.cpp needs -mavx2 -mbmi2 -mlzcnt"
#endif

#include "talkline/codec/g726_encode_loop.h"

namespace talkline {
namespace g726 {
namespace avx2 {

int32_t EncodeRuns(uint8_t* out, const int16_t* samples, int32_t count, G726State* state) {
  return EncodeRunsOf(out, samples, count, state);
}

}  // namespace avx2
}  // namespace g726
}  // namespace talkline
