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

// Values are held in 16 bits: from gray levels 0..255 every average stays
// within 0..255 and every difference within -255..255 at all three levels
// (activities within 0..765), so the integers are those of a 32-bit plane
// at half the memory traffic.
using WaveletValue = int16_t;

// The decomposition of the analysed region: `height` rows of `width`
// values, value (y, x) at y * width + x. Level L leaves its three detail
// bands of (width >> L) x (height >> L) values in the upper-right,
// lower-left and lower-right quadrants of the upper-left region of
// 2(width >> L) x 2(height >> L); the level-3 averages lie upper-left.
extern WaveletValue WaveletPlane[kWaveletPlaneSize];

// The row pass of one pair of rows: each line holds a row's pair averages
// followed by its pair differences.
extern WaveletValue WaveletLine[2][kWaveletMaxSide];

// The averages of levels 1 and 2 (the input of the next level), kept
// compactly apart from the plane so that each level reads one buffer and
// writes another: level L's (width >> L) x (height >> L) averages at
// WaveletAverages[L - 1], row stride width >> L.
extern WaveletValue WaveletAverages[2][kWaveletPlaneSize / 4];

// Per level L, |UR| + |LR| + |LL| at each band position (the value block
// maxima are chosen by), row stride width >> L: WaveletActivity[L - 1].
extern WaveletValue WaveletActivity[kWaveletLevels][kWaveletPlaneSize / 4];

}  // namespace ocula
