// Geometry of the frames the motion detector accepts: 320 x 240 pixels,
// three bytes per pixel (blue, green, red), rows back to back.
#pragma once

#include <cstddef>

namespace ocula {

constexpr int kMotionWidth = 320;
constexpr int kMotionHeight = 240;
constexpr std::size_t kMotionPixels = static_cast<std::size_t>(kMotionWidth) * kMotionHeight;
constexpr std::size_t kMotionFrameBytes = kMotionPixels * 3;

// Mask bytes: 255 marks motion, 0 none.
constexpr unsigned char kMaskSet = 255;

}  // namespace ocula
