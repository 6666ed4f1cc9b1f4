// The tamper channel table: 65 process-wide channel records, opened and
// closed by the tamper exports. All zero (closed) at load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ocula {

constexpr int32_t kTamperChannelCount = 65;

struct TamperChannel {
  int32_t inUse = 0;              // 0 closed, 1 open
  int32_t width = 0;              // pixels; positive while open
  int32_t height = 0;             // rows; positive while open
  uint32_t lastAnalysisTick = 0;  // tick at opening and at the end of each analysis
  std::unique_ptr<uint8_t[]> grayFrame;       // width x height gray levels
  std::unique_ptr<uint8_t[]> referenceFrame;  // scene-change reference
  std::unique_ptr<uint8_t[]> currentFrame;    // scene-change comparison copy
  int32_t sceneCheckCount = 0;    // scene-change checks since opening
  // The share of sharp edges among the edge points of the last analysis,
  // valid when that analysis ran the blur analysis; cleared at opening.
  bool hasSharpEdgeRatio = false;
  float sharpEdgeRatio = 0.0f;

  size_t PixelCount() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
};

extern TamperChannel TamperChannelTable[kTamperChannelCount];

// The open channel record for a channel number, or null when the number is
// outside the table or the channel is not open.
TamperChannel* FindOpenChannel(int32_t channel);

// Opens a channel and stamps it with the current tick: 1; -1 for a number outside the table, a non-positive
// size, a pixel count above INT32_MAX or buffers that cannot be allocated
// (the channel stays closed); -2 when it is already open (left untouched).
int32_t OpenChannel(int32_t channel, int32_t width, int32_t height);

// Closes a channel: 1; -2 when it is not open or the number is outside.
int32_t CloseChannel(int32_t channel);

}  // namespace ocula
