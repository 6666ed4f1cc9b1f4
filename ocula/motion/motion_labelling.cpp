#include "ocula/motion/motion_labelling.h"

#include <cstring>

namespace ocula {

int32_t g_labelPlane[kMotionPixels];

namespace {

constexpr uint64_t kNoRow[BitPlaneStride(kMotionMaxSide)] = {};

inline bool Bit(const uint64_t* row, int x) { return (row[x >> 6] >> (x & 63)) & 1u; }

// First column at or after x whose bit is `set`, or width.
inline int NextWith(const uint64_t* row, int x, bool set, int width, int stride) {
  for (int w = x >> 6; w < stride; ++w) {
    uint64_t bits = set ? row[w] : ~row[w];
    if (w == x >> 6) bits &= ~uint64_t{0} << (x & 63);
    if (bits) {
      const int column = 64 * w + __builtin_ctzll(bits);
      return column < width ? column : width;
    }
  }
  return width;
}

// kWidth: the mask's width when known at compile time (the process-wide
// detector's 320, whose word loops the compiler then unrolls), else 0.
template <int kWidth>
int32_t LabelRegions(BitPlane mask, int32_t* labels, int32_t* counts, int32_t counters) {
  std::memset(counts, 0, sizeof(int32_t) * static_cast<std::size_t>(counters));
  const int width = kWidth ? kWidth : mask.width;
  const int stride = kWidth ? BitPlaneStride(kWidth) : mask.stride;
  int32_t lastLabel = 0;
  std::size_t labelled = 0;
  for (int y = 0; y < mask.height; ++y) {
    const uint64_t* bits = mask.Row(y);
    const uint64_t* upBits = y > 0 ? mask.Row(y - 1) : kNoRow;
    int32_t* row = labels + static_cast<std::size_t>(y) * width;
    const int32_t* up = row - width;  // read only where upBits is set
    // Every set pixel has a nonzero label, so the first labelled neighbour is
    // the first set one. Of the eight, only above, left, above-left and
    // above-right (in that order) are labelled when a pixel is visited.
    for (int start = NextWith(bits, 0, true, width, stride); start < width;) {
      const int end = NextWith(bits, start, false, width, stride);
      // The run's first pixel has no set left neighbour.
      int32_t label;
      if (Bit(upBits, start))
        label = up[start];
      else if (start > 0 && Bit(upBits, start - 1))
        label = up[start - 1];
      else if (start + 1 < width && Bit(upBits, start + 1))
        label = up[start + 1];
      else
        label = ++lastLabel;
      row[start] = label;
      if (label < counters) ++counts[label];
      // The others: above if set, else the left neighbour in the run.
      for (int x = start + 1; x < end; ++x) {
        label = Bit(upBits, x) ? up[x] : label;
        row[x] = label;
        if (label < counters) ++counts[label];
      }
      labelled += static_cast<std::size_t>(end - start);
      start = end < width ? NextWith(bits, end, true, width, stride) : width;
    }
  }
  counts[0] = static_cast<int32_t>(static_cast<std::size_t>(width) * mask.height - labelled);
  return lastLabel;
}

}  // namespace

int32_t LabelMotionRegions(BitPlane mask, int32_t* labels, int32_t* counts, int32_t counters) {
  if (mask.width == kMotionWidth) return LabelRegions<kMotionWidth>(mask, labels, counts, counters);
  return LabelRegions<0>(mask, labels, counts, counters);
}

}  // namespace ocula
