// Two-level planes with one bit per pixel: the working planes of the motion
// detectors. Bit b of word w of a row is column 64 * w + b; a set bit stands
// for a mask byte of 255, a clear one for 0. The bits past a row's last
// column are always 0. Packing 64 pixels into a word lets the neighbourhood
// operations work on whole rows at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ocula/motion/motion_frame.h"

namespace ocula {

// Words per row of a plane `width` pixels wide.
constexpr int BitPlaneStride(int width) { return (width + 63) / 64; }

// A view of a plane's storage: `height` rows of `stride` words. Views are
// passed by value; the storage belongs to a FixedBitPlane or BitPlaneBuffer.
struct BitPlane {
  uint64_t* words;
  int width;
  int height;
  int stride;
  uint64_t* Row(int y) const { return words + static_cast<std::size_t>(y) * stride; }
  std::size_t WordCount() const { return static_cast<std::size_t>(height) * stride; }
};

// Storage of a 320 x 240 plane, for the process-wide detector.
struct FixedBitPlane {
  static constexpr int kStride = BitPlaneStride(kMotionWidth);
  uint64_t rows[kMotionHeight][kStride];
  operator BitPlane() const { return BitPlane{const_cast<uint64_t*>(&rows[0][0]), kMotionWidth, kMotionHeight, kStride}; }
};

// Storage of a plane of any size, allocated once (all zero).
class BitPlaneBuffer {
 public:
  // False when the storage cannot be allocated.
  bool Allocate(int width, int height);
  BitPlane View() const { return view_; }

 private:
  std::unique_ptr<uint64_t[]> words_;
  BitPlane view_{nullptr, 0, 0, 0};
};

void ClearBitPlane(BitPlane plane);

// to = from (planes of one size).
void CopyBitPlane(BitPlane from, BitPlane to);

// out = a & b, word by word (planes of one size; out may be a or b).
void AndBitPlanes(BitPlane a, BitPlane b, BitPlane out);

// Set bits of a word (plain integer code: the baseline build has no
// population-count instruction, and the library call is slower).
inline unsigned SetBitsOf(uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * 0x0101010101010101ull) >> 56);
}

// Number of set pixels.
std::size_t CountSetBits(BitPlane plane);

// Number of pixels set in both planes (planes of one size).
std::size_t CountSetBitsOfBoth(BitPlane a, BitPlane b);

// bits: set where bytes[i] == 255 (any other value counts as clear); bytes
// holds width x height bytes, rows back to back.
void PackMaskBytes(const unsigned char* bytes, BitPlane bits);

// bits: set where bytes[i] != 0.
void PackNonZeroBytes(const unsigned char* bytes, BitPlane bits);

// bytes: 255 where the bit is set, 0 elsewhere; all width x height bytes written.
void UnpackMaskBytes(BitPlane bits, unsigned char* bytes);

}  // namespace ocula
