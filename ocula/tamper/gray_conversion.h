// Gray conversion of the caller's colour frames: one byte per pixel, BT.601
// weights evaluated in double precision and truncated toward zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ocula {

// Three-byte pixel b0 b1 b2 (b0 red, b1 green, b2 blue): the gray level
// (b1 * 0.587 + b0 * 0.299) + b2 * 0.114 in double, in this order, truncated.
inline uint8_t GrayLevel(uint8_t b0, uint8_t b1, uint8_t b2) {
  const double level = (b1 * 0.587 + b0 * 0.299) + b2 * 0.114;
  return static_cast<uint8_t>(static_cast<int>(level));
}

// Two-byte pixel: RGB565 in one little-endian 16-bit value (red in bits 15
// to 11, green 10 to 5, blue 4 to 0), each field widened to 0..255 by
// replicating its top bits, then weighted as GrayLevel does.
uint8_t GrayLevel565(uint16_t pixel);

// Converts `pixels` pixels of `frame` (three bytes each, or two when
// twoBytePixels) into `gray`, pixel i from frame pixel i.
void ConvertToGray(const uint8_t* frame, size_t pixels, bool twoBytePixels, uint8_t* gray);

}  // namespace ocula
