// The timeline picture: motion pixels, blur extent, scene ratio and tamper
// decisions of one run over the video's time, stacked so that a person sees
// at a glance when something moved and when the view was judged tampered.
#pragma once

#include <string>
#include <vector>

#include "tools/ocula-watch/frame_scaler.h"

namespace ocula_watch {

struct MotionSample {
  double t;
  int maskPixels;
  int objectPixels;
};

struct TamperSample {
  double t;
  float blurExtent;
  bool sceneMeasured;
  float sceneRatio;
  bool tampered;
  bool dark;
  bool sceneChange;
};

struct TimelineData {
  std::string title;
  double duration = 0;  // seconds covered (the last frame's time)
  long frames = 0;
  bool motionRan = false;
  bool tamperRan = false;
  std::vector<MotionSample> motion;
  std::vector<TamperSample> tamper;
};

// Renders the timeline into *out (resized to its fixed size).
void RenderTimeline(const TimelineData& data, Picture* out);

}  // namespace ocula_watch
