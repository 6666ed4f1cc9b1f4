/*
 * Keeps the last gray frames in a ring of three slots, where a counter carried between calls picks
 * the slot to overwrite and holds back the differencing until the ring is full.
 */
#include "ocula/motion/motion_state.h"

#include <cstring>

#include "ocula/motion/motion_mask.h"

namespace ocula {

MotionState g_motionState;

namespace {

void ProduceMask(MotionState& s, int newest, int32_t olderThreshold, int32_t newerThreshold, unsigned char* mask) {
  // With newest = 0, previous is 2 and oldest is 1, the slot the next call overwrites.
  const int previous = (newest + 2) % 3;  // written by the call before
  const int oldest = (newest + 1) % 3;
  const MotionPlanes planes{s.olderDiff, s.newerDiff, s.spreadOlder, s.spreadNewer, s.motion, s.work};
  ProduceMotionMask(s.frameSlots[oldest], s.frameSlots[previous], s.frameSlots[newest], olderThreshold,
                    newerThreshold, planes, nullptr, nullptr);
  UnpackMaskBytes(s.motion, mask);
}

}  // namespace

void UpdateMotionMask(const unsigned char* gray, int32_t olderThreshold, int32_t newerThreshold,
                      unsigned char* mask) {
  MotionState& s = g_motionState;
  // The frame given to this first call is not kept.
  if (s.frameCounter == 0) {
    std::memset(s.frameSlots, 0, sizeof s.frameSlots);
    ClearBitPlane(s.olderDiff);
    ClearBitPlane(s.newerDiff);
    ClearBitPlane(s.spreadOlder);
    ClearBitPlane(s.spreadNewer);
    ClearBitPlane(s.motion);
    ClearBitPlane(s.work);
    s.frameCounter = 1;
    return;
  }
  const int slot = (s.frameCounter - 1) % 3;
  std::memcpy(s.frameSlots[slot], gray, kMotionPixels);
  if (s.frameCounter < 4) {
    ++s.frameCounter;
    return;
  }
  ProduceMask(s, slot, olderThreshold, newerThreshold, mask);
  // Counter 30000 uses slot 2 and the 4 after it slot 0, so the rotation runs on unbroken across
  // the wrap.
  if (++s.frameCounter > kMotionCounterWrap) s.frameCounter = 4;
}

}  // namespace ocula
