#include "ocula/motion/motion_objects.h"

#include "ocula/platform/debug_output.h"

namespace ocula {

int KeepMotionObjects(int32_t* counts, int32_t counters, int32_t minPixels) {
  int objects = 0;
  for (int32_t label = 1; label < counters; ++label) {
    if (counts[label] >= minPixels)
      ++objects;
    else
      counts[label] = 0;
  }
  return objects;
}

int FilterMotionObjects(int32_t counts[kLabelCounters]) {
  const int objects = KeepMotionObjects(counts, kLabelCounters, kMinObjectPixels);
  DebugOutput("\n");
  for (int label = 1; label < kLabelCounters; ++label)
    if (counts[label] > 0) DebugOutput("CC:%d ", counts[label]);
  DebugOutput("\n");
  DebugOutput("Object count:%d\n", objects);
  DebugOutput("\n");
  return objects;
}

int32_t MarkMotionObjects(unsigned char* frame, BitPlane mask, const int32_t* labels, const int32_t* counts,
                          int32_t counters, bool rgbOrder, ObjectBoxes* boxes) {
  const unsigned char first = rgbOrder ? 255 : 0;
  const unsigned char third = rgbOrder ? 0 : 255;
  int32_t found = 0;
  for (int y = 0; y < mask.height; ++y) {
    const uint64_t* row = mask.Row(y);
    const std::size_t rowStart = static_cast<std::size_t>(y) * mask.width;
    for (int w = 0; w < mask.stride; ++w) {
      for (uint64_t bits = row[w]; bits; bits &= bits - 1) {
        const int x = 64 * w + __builtin_ctzll(bits);
        const std::size_t i = rowStart + static_cast<std::size_t>(x);
        const int32_t label = labels[i];
        if (label <= 0 || label >= counters || counts[label] <= 0) continue;
        found = 1;
        if (frame != nullptr) {
          unsigned char* px = frame + 3 * i;
          px[0] = first;
          px[1] = 0;
          px[2] = third;
        }
        if (boxes != nullptr) {
          const int32_t index = boxes->indexOfLabel[label];
          if (index < 0 || index >= boxes->capacity) continue;
          ObjectBoxes::Box& box = boxes->boxes[index];
          if (x < box.left) box.left = x;
          if (x > box.right) box.right = x;
          if (y < box.top) box.top = y;
          if (y > box.bottom) box.bottom = y;
        }
      }
    }
  }
  return found;
}

}  // namespace ocula
