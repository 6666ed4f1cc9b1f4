// A motion detector object: the process-wide detector's chain (smoothing,
// three-frame differencing, labelling, size filter, marking) with storage of
// its own for frames of one size, an ignore mask, a lighting guard and the
// objects' boxes. Everything is allocated when it is made; a call allocates
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ocula.h"
#include "ocula/motion/bit_plane.h"
#include "ocula/motion/motion_mask.h"
#include "ocula/motion/motion_objects.h"
#include "ocula/motion/motion_options.h"

namespace ocula {

class MotionDetector {
 public:
  // Null when the storage cannot be allocated. width and height must be
  // accepted sides; settings.ignoreMask (if any) is copied.
  static std::unique_ptr<MotionDetector> Create(int32_t width, int32_t height, const MotionSettings& settings);

  // One frame (three bytes per pixel); mask null or width x height bytes.
  // Fills *found (all of it) and returns 1 when a pixel was painted.
  int32_t Process(unsigned char* frame, unsigned char* mask, VidanMotionResult* found);

  // Back to the state after Create: the next two calls only fill the ring.
  void Reset();

 private:
  MotionDetector() = default;
  bool Allocate(int32_t width, int32_t height, const MotionSettings& settings);
  MotionPlanes Planes() const;
  int32_t ReportObjects(unsigned char* frame, int objects, VidanMotionResult* found);

  int32_t width_ = 0;
  int32_t height_ = 0;
  std::size_t pixels_ = 0;
  MotionSettings settings_;
  int32_t counters_ = 0;      // labels below this have a counter
  std::size_t watched_ = 0;   // pixels the ignore mask keeps

  std::unique_ptr<unsigned char[]> slots_;  // the gray frames of the last three calls
  int nextSlot_ = 0;
  int framesHeld_ = 0;  // 0 to 3
  std::unique_ptr<double[]> terms_;  // the smoothing's ring of three term rows
  BitPlaneBuffer olderDiff_, newerDiff_, spreadOlder_, spreadNewer_, motion_, work_;
  BitPlaneBuffer watchedPixels_;  // allocated only with an ignore mask
  bool hasIgnoreMask_ = false;
  std::unique_ptr<int32_t[]> labels_;       // one per pixel
  std::unique_ptr<int32_t[]> counts_;       // one per label below counters_
  std::unique_ptr<int32_t[]> indexOfLabel_; // object index per label, or -1
  int32_t objectLabels_[VIDAN_MOTION_MAX_OBJECTS] = {};
  ObjectBoxes::Box boxes_[VIDAN_MOTION_MAX_OBJECTS] = {};
};

}  // namespace ocula
