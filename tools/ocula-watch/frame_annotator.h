// Draws what the analysis found into a picture of the annotated video: the
// moving objects in red (from the 320 x 240 motion picture, scaled up) and a
// banner across the top while the view is judged tampered or has just changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ocula-watch/frame_scaler.h"

namespace ocula_watch {

struct BannerState {
  bool tampered = false;
  bool dark = false;
  bool sceneChange = false;  // shown for a moment after a reported change
};

// painted: 320 x 240 flags (1 = painted by the motion detector), or empty.
void AnnotateFrame(Picture* rgb, const std::vector<uint8_t>& painted, const BannerState& banner, double seconds);

}  // namespace ocula_watch
