// The one motion detector of the process: the gray frames of the last three
// calls and the working planes, and the step that turns a new gray frame into
// the motion mask.
#pragma once

#include <cstdint>

#include "ocula/motion/bit_plane.h"
#include "ocula/motion/motion_frame.h"

namespace ocula {

constexpr int32_t kMotionCounterWrap = 30000;  // above it the counter returns to 4
constexpr int32_t kMotionThreshold = 10;       // gray-level change that counts as motion

struct MotionState {
  // 0 at load; 1 to 3 while the slots fill; then 4 to 30000, wrapping to 4.
  int32_t frameCounter;
  // Slots 1 to 3 (indices 0 to 2): the gray frames of the last three calls.
  unsigned char frameSlots[3][kMotionPixels];
  // Working planes of one call (nothing in them outlives the call).
  FixedBitPlane olderDiff;    // oldest vs previous frame, then the pixels changed in both
  FixedBitPlane newerDiff;    // previous vs newest frame, then a later step's output
  FixedBitPlane spreadOlder;  // CrossSpread outputs: their border is never written
  FixedBitPlane spreadNewer;  // and stays 0
  FixedBitPlane motion;       // the mask
  FixedBitPlane work;         // an intermediate step's output
};

// Static storage, all zero at load. One detector per process: calls must not
// overlap, and nothing but the first call ever sees frameCounter 0.
extern MotionState g_motionState;

// Advances the detector with one 320 x 240 gray frame. The first call of the
// process only clears the state; the next three fill slots 1 to 3; from the
// fifth call on every call writes all of mask (255 = motion, 0 = none) from
// the frames of the last three calls. The thresholds are the smallest changes
// of the older and the newer difference that count.
void UpdateMotionMask(const unsigned char* gray, int32_t olderThreshold, int32_t newerThreshold,
                      unsigned char* mask);

}  // namespace ocula
