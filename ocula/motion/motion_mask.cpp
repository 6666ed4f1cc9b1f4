#include "ocula/motion/motion_mask.h"

#include "ocula/motion/frame_difference.h"
#include "ocula/motion/morphology.h"

namespace ocula {
namespace {

std::size_t CountChanged(BitPlane newer, const BitPlane* watched) {
  if (watched == nullptr) return CountSetBits(newer);
  std::size_t n = 0;
  const std::size_t words = newer.WordCount();
  for (std::size_t i = 0; i < words; ++i)
    n += SetBitsOf(newer.words[i] & watched->words[i]);
  return n;
}

}  // namespace

void ProduceMotionMask(const unsigned char* oldest, const unsigned char* previous, const unsigned char* newest,
                       int32_t olderThreshold, int32_t newerThreshold, const MotionPlanes& p,
                       const BitPlane* watched, std::size_t* changed) {
  BinarisedDifferences(oldest, previous, newest, olderThreshold, newerThreshold, p.olderDiff, p.newerDiff);
  if (changed != nullptr) *changed = CountChanged(p.newerDiff, watched);
  CrossSpread(p.olderDiff, p.spreadOlder);
  CopyBitPlane(p.spreadOlder, p.olderDiff);
  CrossSpread(p.newerDiff, p.spreadNewer);
  CopyBitPlane(p.spreadNewer, p.newerDiff);
  AndBitPlanes(p.olderDiff, p.newerDiff, p.motion);  // changed in both differences
  ClearBitPlane(p.work);
  BoxDilate(p.motion, p.work);
  CopyBitPlane(p.work, p.motion);
  CrossSpread(p.motion, p.work);  // the work border keeps the dilation's border
  CopyBitPlane(p.work, p.motion);
  BoxDilate(p.motion, p.work);  // the work plane still holds the mask
  CopyBitPlane(p.work, p.motion);
}

}  // namespace ocula
