// Geometry of the motion frames: the process-wide detector's 320 x 240 pixels
// and the sides a detector object accepts; three bytes per pixel, rows back
// to back.
#pragma once

#include <cstddef>

namespace ocula {

constexpr int kMotionWidth = 320;
constexpr int kMotionHeight = 240;
constexpr std::size_t kMotionPixels = static_cast<std::size_t>(kMotionWidth) * kMotionHeight;
constexpr std::size_t kMotionFrameBytes = kMotionPixels * 3;

// Sides of the frames a detector object accepts.
constexpr int kMotionMinSide = 16;
constexpr int kMotionMaxSide = 4096;

// Mask bytes: 255 marks motion, 0 none.
constexpr unsigned char kMaskSet = 255;

}  // namespace ocula
