#include "ocula/motion/motion_labelling.h"

#include <cstring>

namespace ocula {

int32_t g_labelPlane[kMotionPixels];

int32_t LabelMotionRegions(const BitPlane& mask, int32_t* labels, int32_t counts[kLabelCounters]) {
  std::memset(counts, 0, sizeof(int32_t) * kLabelCounters);
  int32_t lastLabel = 0;
  int32_t labelled = 0;
  for (int y = 0; y < kMotionHeight; ++y) {
    int32_t* row = labels + y * kMotionWidth;
    const int32_t* up = row - kMotionWidth;
    for (int w = 0; w < kBitPlaneWords; ++w) {
      for (uint64_t bits = mask.rows[y][w]; bits; bits &= bits - 1) {
        const int x = 64 * w + __builtin_ctzll(bits);
        // Every set pixel has a nonzero label, so the first labelled
        // neighbour is the first set one. Of the eight, only these four are
        // labelled yet; in the neighbour order they come above, left,
        // above-left, above-right.
        const bool hasUp = y > 0, hasLeft = x > 0, hasRight = x + 1 < kMotionWidth;
        int32_t label;
        if (hasUp && BitAt(mask, x, y - 1))
          label = up[x];
        else if (hasLeft && BitAt(mask, x - 1, y))
          label = row[x - 1];
        else if (hasUp && hasLeft && BitAt(mask, x - 1, y - 1))
          label = up[x - 1];
        else if (hasUp && hasRight && BitAt(mask, x + 1, y - 1))
          label = up[x + 1];
        else
          label = ++lastLabel;
        row[x] = label;
        ++labelled;
        if (label < kLabelCounters) ++counts[label];
      }
    }
  }
  counts[0] = static_cast<int32_t>(kMotionPixels) - labelled;
  return lastLabel;
}

}  // namespace ocula
