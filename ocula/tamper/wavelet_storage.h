// Process-wide working storage of the sharpness analysis, shared by every
// tamper channel (tamper calls never run at the same time).
#pragma once

#include <cstdint>

namespace ocula {

// Limits of the decomposed region: sides up to 320, at most 320 x 240
// values, both sides multiples of 8 (three levels halve an even region).
constexpr int32_t kWaveletMaxSide = 320;
constexpr int32_t kWaveletPlaneSize = 76800;
constexpr int32_t kWaveletLevels = 3;

// The decomposition of the analysed region: `height` rows of `width`
// values, value (y, x) at y * width + x. Level L leaves its three detail
// bands of (width >> L) x (height >> L) values in the upper-right,
// lower-left and lower-right quadrants of the upper-left region of
// 2(width >> L) x 2(height >> L); the level-3 averages lie upper-left.
extern int32_t WaveletPlane[kWaveletPlaneSize];

// The averages of levels 1 and 2 (the input of the next level), kept
// compactly apart from the plane so that each level reads one buffer and
// writes another: level L's (width >> L) x (height >> L) averages at
// WaveletAverages[L - 1], row stride width >> L.
extern int32_t WaveletAverages[2][kWaveletPlaneSize / 4];

}  // namespace ocula
