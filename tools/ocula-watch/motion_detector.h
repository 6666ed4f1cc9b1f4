// One camera's motion detector over libocula: 320 x 240 BGR pictures in, the
// moving objects out (their pixels, their boxes), with an optional ignore
// mask (0 = ignore) of the same size.
//
// This build drives the library's one process-wide detector
// (Vidan_MotionDetect), so one camera of a run may have motion detection.
// The ignore mask holds the ignored pixels at a fixed gray before the
// picture reaches the library, so nothing can move there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ocula-watch/frame_scaler.h"
#include "tools/ocula-watch/motion_episode.h"

namespace ocula_watch {

constexpr int kMotionWidth = 320;
constexpr int kMotionHeight = 240;

class MotionDetector {
 public:
  MotionDetector() = default;
  ~MotionDetector();
  MotionDetector(const MotionDetector&) = delete;
  MotionDetector& operator=(const MotionDetector&) = delete;

  // ignore: empty, or 76,800 bytes (0 = ignore). False with *error.
  bool Open(std::vector<uint8_t> ignore, std::string* error);

  // Runs the detector over one picture (which it may change). *f gets the
  // objects' pixel count and boxes in the picture's pixels; *objects
  // (76,800 bytes) 1 on an object's pixels, 0 elsewhere. Returns the pixels
  // of the motion mask (objects and smaller changes).
  int Process(Picture* bgr, MotionFrame* f, std::vector<uint8_t>* objects);

 private:
  bool open_ = false;
  std::vector<uint8_t> ignore_;
  std::vector<uint8_t> mask_;
  std::vector<uint8_t> before_;
};

}  // namespace ocula_watch
