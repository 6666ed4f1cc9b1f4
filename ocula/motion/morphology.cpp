#include "ocula/motion/morphology.h"

#include <cstring>

namespace ocula {
namespace {

constexpr int kMaxStride = BitPlaneStride(kMotionMaxSide);

// Interior columns of each word of a row: all but column 0 and the last
// column, and none of the bits past the row's end.
struct InteriorColumns {
  uint64_t word[kMaxStride];
  explicit InteriorColumns(int width) {
    const int stride = BitPlaneStride(width);
    for (int w = 0; w < stride; ++w) word[w] = ~uint64_t{0};
    if (width % 64) word[stride - 1] = (uint64_t{1} << (width % 64)) - 1;
    word[0] &= ~uint64_t{1};
    const int last = width - 1;
    word[last / 64] &= ~(uint64_t{1} << (last % 64));
  }
};

// Row shifted so that column x holds the source's column x - 1 (0 enters at
// column 0).
inline uint64_t FromLeft(const uint64_t* row, int w) { return (row[w] << 1) | (w > 0 ? row[w - 1] >> 63 : 0); }

// Row shifted so that column x holds the source's column x + 1 (0 enters
// past the last word).
inline uint64_t FromRight(const uint64_t* row, int w, int stride) {
  return (row[w] >> 1) | (w + 1 < stride ? row[w + 1] << 63 : 0);
}

// kStride: the planes' words per row when known at compile time (the
// process-wide detector's five, which the compiler then unrolls), else 0.
template <int kStride>
void SpreadRows(BitPlane source, BitPlane target, const InteriorColumns& interior) {
  const int stride = kStride ? kStride : source.stride;
  for (int y = 1; y + 1 < source.height; ++y) {
    const uint64_t* above = source.Row(y - 1);
    const uint64_t* row = source.Row(y);
    const uint64_t* below = source.Row(y + 1);
    uint64_t* out = target.Row(y);
    for (int w = 0; w < stride; ++w) {
      const uint64_t spread = above[w] | below[w] | FromLeft(row, w) | FromRight(row, w, stride);
      out[w] = (spread & interior.word[w]) | (out[w] & ~interior.word[w]);
    }
  }
}

template <int kStride>
void DilateRows(BitPlane source, BitPlane target, const InteriorColumns& interior) {
  const int stride = kStride ? kStride : source.stride;
  const int lastRow = source.height - 1;
  // The widened centres of the rows above, at and below the target row; the
  // first and last rows hold no centres.
  uint64_t rows[3][kMaxStride];
  uint64_t* up = rows[0];
  uint64_t* mid = rows[1];
  uint64_t* down = rows[2];
  for (int w = 0; w < stride; ++w) up[w] = mid[w] = 0;
  for (int y = 0; y <= lastRow; ++y) {
    if (y + 1 < lastRow) {
      uint64_t centres[kMaxStride];
      const uint64_t* row = source.Row(y + 1);
      for (int w = 0; w < stride; ++w) centres[w] = row[w] & interior.word[w];
      for (int w = 0; w < stride; ++w) down[w] = centres[w] | FromLeft(centres, w) | FromRight(centres, w, stride);
    } else {
      for (int w = 0; w < stride; ++w) down[w] = 0;
    }
    uint64_t* out = target.Row(y);
    for (int w = 0; w < stride; ++w) out[w] |= up[w] | mid[w] | down[w];
    uint64_t* reuse = up;
    up = mid;
    mid = down;
    down = reuse;
  }
}

}  // namespace

void CrossSpread(BitPlane source, BitPlane target) {
  const InteriorColumns interior(source.width);
  if (source.stride == FixedBitPlane::kStride)
    SpreadRows<FixedBitPlane::kStride>(source, target, interior);
  else
    SpreadRows<0>(source, target, interior);
}

void BoxDilate(BitPlane source, BitPlane target) {
  const InteriorColumns interior(source.width);
  if (source.stride == FixedBitPlane::kStride)
    DilateRows<FixedBitPlane::kStride>(source, target, interior);
  else
    DilateRows<0>(source, target, interior);
}

}  // namespace ocula
