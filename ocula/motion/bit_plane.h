// A 320 x 240 two-level plane with one bit per pixel: the working planes of
// the motion detector. Bit b of word w of a row is column 64 * w + b; a set
// bit stands for a mask byte of 255, a clear one for 0. Packing 64 pixels
// into a word lets the neighbourhood operations work on whole rows at once.
#pragma once

#include <cstdint>

#include "ocula/motion/motion_frame.h"

namespace ocula {

constexpr int kBitPlaneWords = kMotionWidth / 64;  // words per row
static_assert(kMotionWidth % 64 == 0, "rows are whole words");

struct BitPlane {
  uint64_t rows[kMotionHeight][kBitPlaneWords];
};

void ClearBitPlane(BitPlane& plane);

// bits: set where bytes[i] == 255 (any other value counts as clear).
void PackMaskBytes(const unsigned char* bytes, BitPlane& bits);

// bytes: 255 where the bit is set, 0 elsewhere; all 76,800 bytes written.
void UnpackMaskBytes(const BitPlane& bits, unsigned char* bytes);

}  // namespace ocula
