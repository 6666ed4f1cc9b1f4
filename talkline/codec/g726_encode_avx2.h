// The buffer encoder's loops built for AVX2 with BMI2 and LZCNT
// (g726_encode_avx2.cpp), where the build has them (TALKLINE_G726_AVX2);
// VectorPathAllowed(VectorPath::G726Avx2) says whether they may run.
#pragma once

#include <cstdint>

#include "talkline/codec/g726.h"

namespace talkline {
namespace g726 {
namespace avx2 {

// As the baseline loops: count samples (1 .. 16383) with one of the four
// coders, 1 to 8 bits wide. Where the build has no AVX2 loops, the baseline
// loops themselves.
int32_t EncodeRuns(uint8_t* out, const int16_t* samples, int32_t count, G726State* state);

}  // namespace avx2
}  // namespace g726
}  // namespace talkline
