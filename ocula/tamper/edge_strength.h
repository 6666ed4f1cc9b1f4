// Edge strength at one band position of one Haar level of WaveletPlane.
#pragma once

#include <cstdint>

namespace ocula {

// The band layout of WaveletPlane after HaarDecompose of width x height:
// level L's bands are (width >> L) x (height >> L), row stride width.
struct WaveletBands {
  int32_t width;
  int32_t height;
  int32_t BandWidth(int32_t level) const { return width >> level; }
  int32_t BandHeight(int32_t level) const { return height >> level; }
};

// Largest integer whose square does not exceed value (0 for value <= 0).
int32_t IntegerSquareRoot(int64_t value);

// Strength of level `level` at band position (r, c): the integer square
// root of UR^2 + LR^2 + LL^2, with UR = plane(r, wL + c),
// LL = plane(hL + r, c), LR = plane(hL + r, wL + c).
int32_t EdgeMagnitude(const WaveletBands& bands, int32_t level, int32_t r, int32_t c);

}  // namespace ocula
