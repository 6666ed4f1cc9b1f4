// Three-level two-dimensional Haar decomposition into WaveletPlane, in
// integers: averages (a + b) / 2 truncated toward zero, differences a - avg.
#pragma once

#include <cstdint>

#include "ocula/tamper/wavelet_storage.h"

namespace ocula {

// Where one level writes. The three detail quadrants go to WaveletPlane
// (row stride planeStride): row differences averaged over row pairs
// upper-right, row averages differenced over row pairs lower-left,
// differences of differences lower-right. The averages of both passes go
// to `averages`, and |UR| + |LR| + |LL| of each band position to `activity`
// (null: not wanted); both with row stride width / 2.
struct HaarOutput {
  int32_t planeStride;
  WaveletValue* averages;
  int32_t averagesStride;
  WaveletValue* activity;
};

// One level over a region of `width` x `height` source values (both even,
// width at most 320): the row pass (pair averages, then pair differences,
// per row) followed by the column pass (the same per column) on its result.
// Both passes are done in one sweep over row pairs, each pair's row pass
// formed in WaveletLine; this gives the values of two separate passes.
void HaarStep(const uint8_t* source, int32_t sourceStride, int32_t width, int32_t height, const HaarOutput& output);
void HaarStep(const WaveletValue* source, int32_t sourceStride, int32_t width, int32_t height, const HaarOutput& output);

// Decomposes the `width` x `height` gray region at `gray` (row stride
// `stride`) into WaveletPlane with row stride `width`, and fills
// WaveletActivity. The region must fit the plane's limits (sides multiples
// of 8, at most 320, at most 76,800 values); nothing is done otherwise.
// Returns whether it was decomposed.
bool HaarDecompose(const uint8_t* gray, int32_t stride, int32_t width, int32_t height);

}  // namespace ocula
