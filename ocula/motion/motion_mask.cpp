#include "ocula/motion/motion_mask.h"

#include "ocula/motion/frame_difference.h"
#include "ocula/motion/morphology.h"

namespace ocula {
namespace {

std::size_t CountChanged(BitPlane newer, const BitPlane* watched) {
  return watched == nullptr ? CountSetBits(newer) : CountSetBitsOfBoth(newer, *watched);
}

}  // namespace

void ProduceMotionMask(const unsigned char* oldest, const unsigned char* previous, const unsigned char* newest,
                       int32_t olderThreshold, int32_t newerThreshold, const MotionPlanes& p,
                       const BitPlane* watched, std::size_t* changed) {
  BinarisedDifferences(oldest, previous, newest, olderThreshold, newerThreshold, p.olderDiff, p.newerDiff);
  if (changed != nullptr) *changed = CountChanged(p.newerDiff, watched);
  CrossSpread(p.olderDiff, p.spreadOlder);
  CrossSpread(p.newerDiff, p.spreadNewer);
  // Each step writes a plane no later step reads from, so nothing is copied;
  // the two difference planes are free once spread.
  AndBitPlanes(p.spreadOlder, p.spreadNewer, p.olderDiff);  // changed in both differences
  BoxDilateOntoClear(p.olderDiff, p.work);
  CrossSpreadKeepingBorder(p.work, p.newerDiff);  // the border stays the dilation's
  BoxDilateOntoSource(p.newerDiff, p.motion);     // the mask widened, the mask kept
}

}  // namespace ocula
