// One camera's tamper channel of libocula, paced by the camera's video time.
// The library's tamper calls share one analysis storage and its tick source
// is process-wide, so every call runs under one lock and reads its tick from
// the calling thread: cameras on their own threads each keep their own clock.
#pragma once

#include <cstdint>
#include <string>

#include "tools/ocula-watch/frame_scaler.h"

namespace ocula_watch {

struct TamperOutcome {
  bool analysed = false;     // the call ran an analysis (it wrote blurExtent)
  int32_t result = 0;        // what Vidan_TamperDetect returned: 0, 1, 16 or 17
  bool tampered = false;     // bit 0
  bool sceneChange = false;  // bit 4
  float blurExtent = 0;
  bool sharpMeasured = false;  // the library gave the analysis' share of sharp edges
  float sharpEdgeRatio = 0;
  bool sceneMeasured = false;  // the call wrote sceneRatio
  float sceneRatio = 0;
  int meanGray = 0;  // mean gray level of the analysed picture
  bool dark = false;  // tampered with a mean gray level below the library's dark level
};

// "dark" or "blurred" for a tampered outcome, "" otherwise.
const char* TamperReason(const TamperOutcome& t);

// Largest size within what the tamper analysis holds (sides multiples of 8,
// at most 320, at most 76,800 pixels) that keeps the picture's aspect.
void FitTamperSize(int width, int height, int* fitWidth, int* fitHeight);

class TamperChannel {
 public:
  TamperChannel() = default;
  ~TamperChannel();
  TamperChannel(const TamperChannel&) = delete;
  TamperChannel& operator=(const TamperChannel&) = delete;

  // Opens channel `channel` for pictures of width x height at video time
  // `seconds` (closing the one open before). When the library refuses that
  // size, opens it at the fitted size instead and says so in *note.
  // *usedWidth/*usedHeight get the size the caller must hand in. False (with
  // *note) when no size is taken.
  bool Open(int channel, int width, int height, double seconds, int* usedWidth, int* usedHeight, std::string* note);
  void Close();
  bool isOpen() const { return channel_ >= 0; }

  // Whether a picture shown at `seconds` would be analysed: a second (1000
  // ticks) after the last analysis or the opening, as the library paces its
  // channels. A caller converts pictures only for those.
  bool Due(double seconds) const;

  // Offers one RGB picture of the channel's size shown at video time `seconds`.
  TamperOutcome Offer(const Picture& rgb, double seconds);

 private:
  int channel_ = -1;
  uint32_t lastTick_ = 0;  // of the opening or the last analysis
};

}  // namespace ocula_watch
