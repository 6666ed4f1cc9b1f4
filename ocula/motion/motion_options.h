// The settings of a motion detector object, read from the caller's
// VidanMotionOptions with the defaults filled in.
#pragma once

#include <cstdint>

#include "ocula.h"

namespace ocula {

struct MotionSettings {
  int32_t olderThreshold = 10;
  int32_t newerThreshold = 10;
  int32_t minObjectPixels = 0;  // regions of more than this are objects
  const unsigned char* ignoreMask = nullptr;  // the caller's, read at the open only
  double lightingGuard = 0;                   // 0 = off
  bool paint = true;
  bool rgbOrder = false;
};

// True when width and height are sides a detector object takes.
bool MotionSizeAccepted(int32_t width, int32_t height);

// Reads options (null = the defaults) for frames of width x height; false
// for options a detector cannot take.
bool ReadMotionOptions(const VidanMotionOptions* options, int32_t width, int32_t height, MotionSettings* settings);

// Labels below this have a pixel counter: 100 per 320 x 240 of area, at
// least 100 (the process-wide detector's number).
int32_t MotionLabelCounters(int32_t width, int32_t height);

}  // namespace ocula
