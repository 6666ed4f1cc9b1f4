// Three-level two-dimensional Haar decomposition into WaveletPlane, in
// integers: averages (a + b) / 2 truncated toward zero, differences a - avg.
#pragma once

#include <cstdint>

namespace ocula {

// One level over a region of `width` x `height` source values (both even):
// the row pass (pair averages, then pair differences, per row) followed by
// the column pass (the same per column) on its result. The averages of both
// passes go to `averages` (row stride `averagesStride`); the three detail
// quadrants go to WaveletPlane (row stride `planeStride`): row differences
// averaged over row pairs upper-right, row averages differenced over row
// pairs lower-left, differences of differences lower-right. Both passes are
// done in one sweep over row pairs, which gives the same values as two.
void HaarStep(const uint8_t* source, int32_t sourceStride, int32_t width, int32_t height, int32_t* averages,
              int32_t averagesStride, int32_t planeStride);
void HaarStep(const int32_t* source, int32_t sourceStride, int32_t width, int32_t height, int32_t* averages,
              int32_t averagesStride, int32_t planeStride);

// Decomposes the `width` x `height` gray region at `gray` (row stride
// `stride`) into WaveletPlane with row stride `width`. The region must fit
// the plane's limits (sides multiples of 8, at most 320, at most 76,800
// values); nothing is done otherwise.
void HaarDecompose(const uint8_t* gray, int32_t stride, int32_t width, int32_t height);

}  // namespace ocula
