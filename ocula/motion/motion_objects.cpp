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

namespace {

// The marking loop, compiled once per use: kPaint (frame not null), kBoxes
// (boxes not null) and kWidth (the mask's width when known at compile time,
// the process-wide detector's 320, else 0). Not inlined: each loop then gets
// the registers to itself instead of spilling the word being scanned.
template <bool kPaint, bool kBoxes, int kWidth>
__attribute__((noinline)) int32_t MarkRows(unsigned char* frame, BitPlane mask, const int32_t* labels,
                                           const int32_t* counts, int32_t counters, const unsigned char colour[3],
                                           ObjectBoxes* boxes) {
  const int width = kWidth ? kWidth : mask.width;
  const int stride = kWidth ? BitPlaneStride(kWidth) : mask.stride;
  // Held in locals: the frame's stores could alias the caller's colour bytes,
  // which would then be loaded again for every pixel.
  const unsigned char blueOrRed = colour[0], green = colour[1], redOrBlue = colour[2];
  int32_t found = 0;
  for (int y = 0; y < mask.height; ++y) {
    const uint64_t* row = mask.words + static_cast<std::size_t>(y) * stride;
    const std::size_t rowStart = static_cast<std::size_t>(y) * width;
    // With boxes: a row's pixels mostly come in runs of one label, so the
    // label's verdict and box are looked up once per run (label 0 is never
    // an object).
    int32_t runLabel = 0;
    bool runIsObject = false;
    ObjectBoxes::Box* runBox = nullptr;
    for (int w = 0; w < stride; ++w) {
      for (uint64_t bits = row[w]; bits; bits &= bits - 1) {
        const int x = 64 * w + __builtin_ctzll(bits);
        const std::size_t i = rowStart + static_cast<std::size_t>(x);
        const int32_t label = labels[i];
        // 1 <= label < counters in one unsigned comparison.
        const auto isObject = [&] {
          return static_cast<uint32_t>(label - 1) < static_cast<uint32_t>(counters - 1) && counts[label] > 0;
        };
        if (kBoxes) {
          if (label != runLabel) {
            runLabel = label;
            runIsObject = isObject();
            runBox = nullptr;
            const int32_t index = runIsObject ? boxes->indexOfLabel[label] : -1;
            if (index >= 0 && index < boxes->capacity) {
              runBox = &boxes->boxes[index];
              if (x < runBox->left) runBox->left = x;
              if (y < runBox->top) runBox->top = y;
              if (y > runBox->bottom) runBox->bottom = y;
            }
          }
          if (!runIsObject) continue;
          if (runBox != nullptr && x > runBox->right) runBox->right = x;  // x only grows along the run
        } else if (!isObject()) {
          continue;
        }
        found = 1;
        if (kPaint) {
          unsigned char* px = frame + 3 * i;
          px[0] = blueOrRed;
          px[1] = green;
          px[2] = redOrBlue;
        }
      }
    }
  }
  return found;
}

}  // namespace

int32_t MarkMotionObjects(unsigned char* frame, BitPlane mask, const int32_t* labels, const int32_t* counts,
                          int32_t counters, bool rgbOrder, ObjectBoxes* boxes) {
  const unsigned char colour[3] = {static_cast<unsigned char>(rgbOrder ? 255 : 0), 0,
                                   static_cast<unsigned char>(rgbOrder ? 0 : 255)};
  if (boxes == nullptr) {
    if (frame != nullptr && mask.width == kMotionWidth)
      return MarkRows<true, false, kMotionWidth>(frame, mask, labels, counts, counters, colour, nullptr);
    if (frame != nullptr) return MarkRows<true, false, 0>(frame, mask, labels, counts, counters, colour, nullptr);
    return MarkRows<false, false, 0>(frame, mask, labels, counts, counters, colour, nullptr);
  }
  if (frame != nullptr) return MarkRows<true, true, 0>(frame, mask, labels, counts, counters, colour, boxes);
  return MarkRows<false, true, 0>(frame, mask, labels, counts, counters, colour, boxes);
}

}  // namespace ocula
