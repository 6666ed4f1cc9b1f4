#include "ocula/motion/motion_state.h"

#include <cstring>

#include "ocula/motion/frame_difference.h"
#include "ocula/motion/morphology.h"

namespace ocula {

MotionState g_motionState;

namespace {

void CopyPlane(const BitPlane& from, BitPlane& to) { std::memcpy(&to, &from, sizeof to); }

void ProduceMask(MotionState& s, int newest, int32_t olderThreshold, int32_t newerThreshold, unsigned char* mask) {
  const int previous = (newest + 2) % 3;  // written by the call before
  const int oldest = (newest + 1) % 3;
  BinarisedDifferences(s.frameSlots[oldest], s.frameSlots[previous], s.frameSlots[newest], olderThreshold,
                       newerThreshold, s.olderDiff, s.newerDiff);
  CrossSpread(s.olderDiff, s.spreadOlder);
  CopyPlane(s.spreadOlder, s.olderDiff);
  CrossSpread(s.newerDiff, s.spreadNewer);
  CopyPlane(s.spreadNewer, s.newerDiff);
  // Changed in both differences.
  for (int y = 0; y < kMotionHeight; ++y)
    for (int w = 0; w < kBitPlaneWords; ++w) s.motion.rows[y][w] = s.olderDiff.rows[y][w] & s.newerDiff.rows[y][w];
  ClearBitPlane(s.work);
  BoxDilate(s.motion, s.work);
  CopyPlane(s.work, s.motion);
  CrossSpread(s.motion, s.work);  // the work border keeps the dilation's border
  CopyPlane(s.work, s.motion);
  BoxDilate(s.motion, s.work);  // the work plane still holds the mask
  CopyPlane(s.work, s.motion);
  UnpackMaskBytes(s.motion, mask);
}

}  // namespace

void UpdateMotionMask(const unsigned char* gray, int32_t olderThreshold, int32_t newerThreshold,
                      unsigned char* mask) {
  MotionState& s = g_motionState;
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
  if (++s.frameCounter > kMotionCounterWrap) s.frameCounter = 4;
}

}  // namespace ocula
