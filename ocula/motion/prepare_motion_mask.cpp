#include "ocula/motion/prepare_motion_mask.h"

#include <cstring>

#include "ocula/motion/motion_frame.h"
#include "ocula/motion/motion_state.h"
#include "ocula/motion/smoothing.h"

namespace ocula {
namespace {

// Made anew on every call; static so that a call allocates nothing.
unsigned char g_gray[kMotionPixels];

}  // namespace

void PrepareMotionMask(const unsigned char* frame, unsigned char* mask) {
  // Smoothing and gray conversion in one pass: the smoothed frame itself is
  // never needed.
  SmoothFrameToGray(frame, kMotionWidth, kMotionHeight, g_gray);
  std::memset(mask, 0, 4);
  UpdateMotionMask(g_gray, kMotionThreshold, kMotionThreshold, mask);
}

}  // namespace ocula
