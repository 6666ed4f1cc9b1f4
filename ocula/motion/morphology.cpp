#include "ocula/motion/morphology.h"

namespace ocula {
namespace {

constexpr int kLastWord = kBitPlaneWords - 1;
constexpr int kLastRow = kMotionHeight - 1;

// Interior columns of word w: all but column 0 and column 319.
constexpr uint64_t InteriorColumns(int w) {
  return (w == 0 ? ~uint64_t{1} : ~uint64_t{0}) & (w == kLastWord ? ~(uint64_t{1} << 63) : ~uint64_t{0});
}

// Row shifted so that column x holds the source's column x - 1 (0 enters at
// column 0).
inline uint64_t FromLeft(const uint64_t* row, int w) {
  return (row[w] << 1) | (w > 0 ? row[w - 1] >> 63 : 0);
}

// Row shifted so that column x holds the source's column x + 1 (0 enters at
// column 319).
inline uint64_t FromRight(const uint64_t* row, int w) {
  return (row[w] >> 1) | (w < kLastWord ? row[w + 1] << 63 : 0);
}

}  // namespace

void CrossSpread(const BitPlane& source, BitPlane& target) {
  for (int y = 1; y < kLastRow; ++y) {
    const uint64_t* above = source.rows[y - 1];
    const uint64_t* row = source.rows[y];
    const uint64_t* below = source.rows[y + 1];
    uint64_t* out = target.rows[y];
    for (int w = 0; w < kBitPlaneWords; ++w) {
      const uint64_t spread = above[w] | below[w] | FromLeft(row, w) | FromRight(row, w);
      const uint64_t interior = InteriorColumns(w);
      out[w] = (spread & interior) | (out[w] & ~interior);
    }
  }
}

void BoxDilate(const BitPlane& source, BitPlane& target) {
  // wide[y]: the interior centres of row y widened by one column each way.
  uint64_t wide[kMotionHeight][kBitPlaneWords];
  for (int w = 0; w < kBitPlaneWords; ++w) wide[0][w] = wide[kLastRow][w] = 0;
  for (int y = 1; y < kLastRow; ++y) {
    uint64_t centres[kBitPlaneWords];
    for (int w = 0; w < kBitPlaneWords; ++w) centres[w] = source.rows[y][w] & InteriorColumns(w);
    for (int w = 0; w < kBitPlaneWords; ++w)
      wide[y][w] = centres[w] | FromLeft(centres, w) | FromRight(centres, w);
  }
  for (int y = 0; y < kMotionHeight; ++y) {
    for (int w = 0; w < kBitPlaneWords; ++w) {
      uint64_t cover = wide[y][w];
      if (y > 0) cover |= wide[y - 1][w];
      if (y < kLastRow) cover |= wide[y + 1][w];
      target.rows[y][w] |= cover;
    }
  }
}

}  // namespace ocula
