#include "ocula/motion/motion_labelling.h"

#include <cstring>

namespace ocula {

int32_t g_labelPlane[kMotionPixels];

namespace {

constexpr uint64_t kNoRow[kBitPlaneWords] = {};

inline bool Bit(const uint64_t* row, int x) { return (row[x >> 6] >> (x & 63)) & 1u; }

// First column at or after x whose bit is `set`, or kMotionWidth.
inline int NextWith(const uint64_t* row, int x, bool set) {
  for (int w = x >> 6; w < kBitPlaneWords; ++w) {
    uint64_t bits = set ? row[w] : ~row[w];
    if (w == x >> 6) bits &= ~uint64_t{0} << (x & 63);
    if (bits) return 64 * w + __builtin_ctzll(bits);
  }
  return kMotionWidth;
}

}  // namespace

int32_t LabelMotionRegions(const BitPlane& mask, int32_t* labels, int32_t counts[kLabelCounters]) {
  std::memset(counts, 0, sizeof(int32_t) * kLabelCounters);
  int32_t lastLabel = 0;
  int32_t labelled = 0;
  for (int y = 0; y < kMotionHeight; ++y) {
    const uint64_t* bits = mask.rows[y];
    const uint64_t* upBits = y > 0 ? mask.rows[y - 1] : kNoRow;
    int32_t* row = labels + y * kMotionWidth;
    const int32_t* up = row - kMotionWidth;  // read only where upBits is set
    // Every set pixel has a nonzero label, so the first labelled neighbour is
    // the first set one. Of the eight, only above, left, above-left and
    // above-right (in that order) are labelled when a pixel is visited.
    for (int start = NextWith(bits, 0, true); start < kMotionWidth;) {
      const int end = NextWith(bits, start, false);
      // The run's first pixel has no set left neighbour.
      int32_t label;
      if (Bit(upBits, start))
        label = up[start];
      else if (start > 0 && Bit(upBits, start - 1))
        label = up[start - 1];
      else if (start + 1 < kMotionWidth && Bit(upBits, start + 1))
        label = up[start + 1];
      else
        label = ++lastLabel;
      row[start] = label;
      if (label < kLabelCounters) ++counts[label];
      // The others: above if set, else the left neighbour in the run.
      for (int x = start + 1; x < end; ++x) {
        label = Bit(upBits, x) ? up[x] : label;
        row[x] = label;
        if (label < kLabelCounters) ++counts[label];
      }
      labelled += end - start;
      start = end < kMotionWidth ? NextWith(bits, end, true) : kMotionWidth;
    }
  }
  counts[0] = static_cast<int32_t>(kMotionPixels) - labelled;
  return lastLabel;
}

}  // namespace ocula
