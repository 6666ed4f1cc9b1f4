// The timeline picture: motion pixels, blur extent, share of sharp edges,
// scene ratio and tamper decisions of one run over the video's time, stacked
// so that a person sees at a glance when something moved and when the view
// was judged tampered, and by which threshold.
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
  bool sharpMeasured;
  float sharpEdgeRatio;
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

// Where RenderTimeline draws: the plot's columns, each panel's rows, and how
// a value and a time map to a pixel (for readers of the picture).
struct TimelinePanel {
  int top;
  int height;
  // The row of value v on a scale from 0 to `scaleTop` (clamped).
  int Row(double v, double scaleTop) const;
};

struct TimelineLayout {
  int width, height;
  int plotLeft, plotWidth;
  TimelinePanel motion, blur, sharp, scene, strip;
  // The column of video time t in a run of `duration` seconds.
  int Column(double t, double duration) const;
};

TimelineLayout TimelineGeometry();

}  // namespace ocula_watch
