// Drives libocula through its public header for one video: the motion
// detector on 320 x 240 BGR pictures and one tamper channel paced by the
// video's timestamps. Collects what the library reports through its return
// values, the floats it writes and its debug lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ocula.h"
#include "tools/ocula-watch/frame_scaler.h"

namespace ocula_watch {

constexpr int kMotionWidth = 320;
constexpr int kMotionHeight = 240;

struct MotionOutcome {
  int32_t result = 0;             // what Vidan_MotionDetect returned
  int maskPixels = 0;             // pixels of the motion mask (255)
  int paintedPixels = 0;          // pixels the library painted red
  std::vector<int> objectSizes;   // one entry per moving object, from the "CC:" lines
};

struct TamperOutcome {
  bool analysed = false;     // the call ran an analysis (it wrote blurExtent)
  int32_t result = 0;        // what Vidan_TamperDetect returned: 0, 1, 16 or 17
  bool tampered = false;     // bit 0
  bool sceneChange = false;  // bit 4
  float blurExtent = 0;
  bool sceneMeasured = false;  // the call wrote sceneRatio
  float sceneRatio = 0;
  int meanGray = 0;  // mean gray level of the analysed picture

  // Tampered because too dark, as the library judges it (else blurred).
  bool TooDark() const { return tampered && meanGray < OCULA_DARK_MEAN_LEVEL; }
};

// Largest size within what the tamper analysis holds (sides multiples of 8,
// at most 320, at most 76,800 pixels) that keeps the picture's aspect.
void FitTamperSize(int width, int height, int* fitWidth, int* fitHeight);

class OculaSession {
 public:
  OculaSession();
  ~OculaSession();
  OculaSession(const OculaSession&) = delete;
  OculaSession& operator=(const OculaSession&) = delete;

  // Opens tamper channel `channel` for pictures of width x height at video
  // time `seconds`. When the library refuses that size, opens it at the
  // fitted size instead and says so in *note. *usedWidth/*usedHeight get the
  // size the caller must hand in. False (with *note) when no size is taken.
  bool OpenTamper(int channel, int width, int height, double seconds, int* usedWidth, int* usedHeight,
                  std::string* note);

  // Runs the motion detector on a 320 x 240 BGR picture, which it paints;
  // *painted (76,800 bytes) gets 1 where a pixel was painted, else 0.
  MotionOutcome Motion(Picture* bgr, std::vector<uint8_t>* painted);

  // Offers one RGB picture of the tamper size shown at video time `seconds`.
  TamperOutcome Tamper(const Picture& rgb, double seconds);

 private:
  static void OnDebugLine(const char* line, void* self);
  static unsigned int OnTick(void* self);

  int channel_ = -1;
  uint32_t tickMs_ = 0;
  std::vector<uint8_t> mask_;
  std::vector<uint8_t> before_;
  std::vector<int> objectSizes_;
};

}  // namespace ocula_watch
