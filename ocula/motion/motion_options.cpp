/*
 * Checks a detector's frame size and turns the caller's options into MotionSettings, where a 0
 * threshold or object size selects the default. The default object size and the number of label
 * counters grow with the frame's area, measured against 320 x 240. ReadMotionOptions writes its
 * output only once every check has passed.
 */
#include "ocula/motion/motion_options.h"

#include <cmath>
#include <cstring>

#include "ocula/motion/motion_frame.h"
#include "ocula/motion/motion_labelling.h"

namespace ocula {
namespace {

constexpr int32_t kDefaultThreshold = 10;
constexpr int64_t kDefaultObjectPixels = 300;  // at 320 x 240

// Widened before multiplying, so that the product and its later scaling by 100 or 300 are computed
// in 64 bits.
int64_t Area(int32_t width, int32_t height) { return static_cast<int64_t>(width) * height; }

}  // namespace

bool MotionSizeAccepted(int32_t width, int32_t height) {
  return width >= kMotionMinSide && width <= kMotionMaxSide && height >= kMotionMinSide && height <= kMotionMaxSide;
}

int32_t MotionLabelCounters(int32_t width, int32_t height) {
  const int64_t area = Area(width, height);
  // Rounded up: 640 x 480 gives 400 counters and 321 x 240 gives 101; smaller frames keep 100.
  const int64_t scaled = (kLabelCounters * area + static_cast<int64_t>(kMotionPixels) - 1) / kMotionPixels;
  return static_cast<int32_t>(scaled < kLabelCounters ? kLabelCounters : scaled);
}

bool ReadMotionOptions(const VidanMotionOptions* options, int32_t width, int32_t height, MotionSettings* settings) {
  // The fields within the caller's size; the others stay 0 (the defaults).
  VidanMotionOptions given;
  std::memset(&given, 0, sizeof given);
  if (options != nullptr) {
    if (options->size < sizeof(uint32_t)) return false;
    std::memcpy(&given, options, options->size < sizeof given ? options->size : sizeof given);
  }
  if (given.olderThreshold < 0 || given.newerThreshold < 0 || given.minObjectPixels < 0) return false;
  // Written as a negation because both comparisons are false for NaN.
  if (!(given.lightingGuard >= 0 && given.lightingGuard <= 1)) return false;  // NaN too
  if (given.pixelOrder != VIDAN_MOTION_BGR && given.pixelOrder != VIDAN_MOTION_RGB) return false;

  MotionSettings s;
  s.olderThreshold = given.olderThreshold ? given.olderThreshold : kDefaultThreshold;
  s.newerThreshold = given.newerThreshold ? given.newerThreshold : kDefaultThreshold;
  if (given.minObjectPixels) {
    s.minObjectPixels = given.minObjectPixels;
  } else {
    // Rounded down: 640 x 480 gives 1200 and 16 x 16 gives 1. An object needs more pixels than
    // this.
    const int64_t scaled = kDefaultObjectPixels * Area(width, height) / static_cast<int64_t>(kMotionPixels);
    s.minObjectPixels = static_cast<int32_t>(scaled < 1 ? 1 : scaled);
  }
  s.ignoreMask = given.ignoreMask;
  s.lightingGuard = given.lightingGuard;
  s.paint = given.noPaint == 0;
  s.rgbOrder = given.pixelOrder == VIDAN_MOTION_RGB;
  *settings = s;
  return true;
}

}  // namespace ocula
