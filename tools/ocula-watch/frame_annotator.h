// Draws what the analysis found into a picture of the annotated video: the
// moving objects in a translucent red with a red box around each (from the
// 320 x 240 motion picture, scaled up), the camera's name and the video time
// at the bottom, and a banner across the top while the view is judged
// tampered or has just changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ocula-watch/frame_scaler.h"
#include "tools/ocula-watch/motion_episode.h"

namespace ocula_watch {

struct BannerState {
  bool tampered = false;
  bool dark = false;
  bool sceneChange = false;  // shown for a moment after a reported change
};

// objects: 320 x 240 flags (1 = an object's pixel), or empty; boxes in the
// 320 x 240 motion picture's pixels.
void AnnotateFrame(Picture* rgb, const std::vector<uint8_t>& objects, const std::vector<Box>& boxes,
                   const BannerState& banner, const std::string& camera, double seconds);

}  // namespace ocula_watch
