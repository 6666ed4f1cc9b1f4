/*
 * Wraps one library detector handle: Open creates it from the mask and options, Process passes it
 * a picture and turns its object list into boxes and a per-pixel map, and the destructor closes
 * it. Open must succeed before Process, since Process hands over the handle and the mask buffer
 * that Open sets up.
 */
#include "tools/ocula-watch/motion_detector.h"

#include <algorithm>

#include "ocula.h"

namespace ocula_watch {

namespace {

constexpr size_t kPixels = static_cast<size_t>(kMotionWidth) * kMotionHeight;
constexpr double kLightingGuard = 0.5;

}  // namespace

MotionDetector::~MotionDetector() {
  if (detector_) Vidan_MotionClose(detector_);
}

bool MotionDetector::Open(const std::vector<uint8_t>& ignore, std::string* error) {
  if (!ignore.empty() && ignore.size() != kPixels) {
    *error = "the motion mask must be 320x240";
    return false;
  }
  VidanMotionOptions options = {};
  options.size = sizeof options;
  options.ignoreMask = ignore.empty() ? nullptr : ignore.data();  // copied by the open
  options.lightingGuard = kLightingGuard;
  options.noPaint = 1;
  options.pixelOrder = VIDAN_MOTION_BGR;
  detector_ = Vidan_MotionOpen(kMotionWidth, kMotionHeight, &options);
  if (!detector_) {
    *error = "the library refused a motion detector (out of memory?)";
    return false;
  }
  mask_.assign(kPixels, 0);
  return true;
}

int MotionDetector::Process(Picture* bgr, MotionFrame* f, std::vector<uint8_t>* objects) {
  VidanMotionResult r = {};
  r.size = sizeof r;
  f->pixels = 0;
  f->boxes.clear();
  objects->assign(kPixels, 0);
  // A failed call returns 0 with the outputs already cleared, so the caller sees it as a frame
  // without motion.
  if (Vidan_MotionProcess(detector_, bgr->bytes.data(), mask_.data(), &r) < 0) return 0;
  if (r.lightingChange) ++lightingChanges_;
  // The cap keeps the loop inside r.objects when more objects are counted than the array holds.
  int listed = std::min<int>(r.objectCount, VIDAN_MOTION_MAX_OBJECTS);
  for (int i = 0; i < listed; ++i) {
    const VidanMotionObject& o = r.objects[i];
    f->pixels += o.pixels;
    f->boxes.push_back({o.x, o.y, o.width, o.height});
    for (int y = o.y; y < o.y + o.height && y < kMotionHeight; ++y)
      for (int x = o.x; x < o.x + o.width && x < kMotionWidth; ++x) {
        size_t at = static_cast<size_t>(y) * kMotionWidth + x;
        // Overlapping boxes set the same flag, so a shared pixel is marked once.
        if (mask_[at] == 255) (*objects)[at] = 1;
      }
  }
  int maskPixels = 0;
  // Counts over the whole mask, not just inside the boxes.
  for (uint8_t m : mask_) maskPixels += m == 255;
  return maskPixels;
}

}  // namespace ocula_watch
