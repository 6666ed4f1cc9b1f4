// Bounding boxes of the regions the motion detector painted: pixels that
// touch at a side or a corner form one region.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/ocula-watch/motion_episode.h"

namespace ocula_watch {

// flags: width x height bytes, non-zero where painted. Boxes in the flags'
// pixels, in the order their first pixel comes row by row.
std::vector<Box> PaintedBoxes(const std::vector<uint8_t>& flags, int width, int height);

}  // namespace ocula_watch
