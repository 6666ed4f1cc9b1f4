// One camera's motion detector: a libocula detector object for 320 x 240 BGR
// pictures, with the camera's ignore mask and a lighting guard (a change of
// more than half the picture at once is light, not motion), painting off:
// the annotated video draws the objects itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ocula-watch/frame_scaler.h"
#include "tools/ocula-watch/motion_episode.h"

struct VidanMotionDetector;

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
  bool Open(const std::vector<uint8_t>& ignore, std::string* error);

  // Runs the detector over one picture. *f gets the objects' pixel count and
  // boxes in the picture's pixels; *objects (76,800 bytes) 1 on the motion
  // mask's pixels inside an object's box, 0 elsewhere. Returns the pixels of
  // the motion mask (objects and smaller changes).
  int Process(Picture* bgr, MotionFrame* f, std::vector<uint8_t>* objects);

  long lightingChanges() const { return lightingChanges_; }

 private:
  VidanMotionDetector* detector_ = nullptr;
  std::vector<uint8_t> mask_;
  long lightingChanges_ = 0;
};

}  // namespace ocula_watch
