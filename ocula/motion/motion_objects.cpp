#include "ocula/motion/motion_objects.h"

#include "ocula/platform/debug_output.h"

namespace ocula {

int FilterMotionObjects(int32_t counts[kLabelCounters]) {
  DebugOutput("\n");
  int objects = 0;
  for (int label = 1; label < kLabelCounters; ++label) {
    if (counts[label] >= kMinObjectPixels) {
      DebugOutput("CC:%d ", counts[label]);
      ++objects;
    } else {
      counts[label] = 0;
    }
  }
  DebugOutput("\n");
  DebugOutput("Object count:%d\n", objects);
  DebugOutput("\n");
  return objects;
}

int32_t MarkMotionObjects(unsigned char* frame, const BitPlane& mask, const int32_t* labels,
                          const int32_t counts[kLabelCounters]) {
  int32_t painted = 0;
  for (int y = 0; y < kMotionHeight; ++y) {
    for (int w = 0; w < kBitPlaneWords; ++w) {
      for (uint64_t bits = mask.rows[y][w]; bits; bits &= bits - 1) {
        const std::size_t i = static_cast<std::size_t>(y) * kMotionWidth + 64 * w + __builtin_ctzll(bits);
        const int32_t label = labels[i];
        if (label <= 0 || label >= kLabelCounters || counts[label] <= 0) continue;
        unsigned char* px = frame + 3 * i;
        px[0] = 0;
        px[1] = 0;
        px[2] = 255;
        painted = 1;
      }
    }
  }
  return painted;
}

}  // namespace ocula
