// Vidan_MotionDetect: the exported motion detector.
#include "ocula.h"
#include "ocula/motion/bit_plane.h"
#include "ocula/motion/motion_frame.h"
#include "ocula/motion/motion_labelling.h"
#include "ocula/motion/motion_objects.h"
#include "ocula/motion/prepare_motion_mask.h"
#include "ocula/platform/export_guard.h"

namespace ocula {
namespace {

// The caller's mask as bits, as the labelling reads it (on the first four
// calls it is whatever the caller's buffer held).
FixedBitPlane g_regionMask;

int32_t DetectMotion(unsigned char* frame, int32_t width, int32_t height, unsigned char* mask) {
  if (width != kMotionWidth || height != kMotionHeight || !frame || !mask) return -1;
  PrepareMotionMask(frame, mask);
  PackMaskBytes(mask, g_regionMask);
  int32_t counts[kLabelCounters];
  LabelMotionRegions(g_regionMask, g_labelPlane, counts);
  if (FilterMotionObjects(counts) == 0) return 0;
  return MarkMotionObjects(frame, g_regionMask, g_labelPlane, counts);
}

}  // namespace
}  // namespace ocula

extern "C" OCULA_API int32_t OCULA_CALL Vidan_MotionDetect(unsigned char* frame, int32_t width, int32_t height,
                                                           unsigned char* mask) {
  return ocula::GuardedExport(-1, [&] { return ocula::DetectMotion(frame, width, height, mask); });
}
