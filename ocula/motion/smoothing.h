// 3 x 3 smoothing of a colour frame, and the smoothed frame's gray levels.
#pragma once

#include <cstdint>

namespace ocula {

constexpr int kSmoothMaxWidth = 320;

// frame: width x height pixels of three bytes (blue, green, red), rows back
// to back. smoothed: width x height bytes, one per pixel: the value all three
// bytes of the smoothed pixel share. For every interior pixel the nine pixels
// of its 3 x 3 neighbourhood, row by row from the top left, each add
// ((green * 0.587 + blue * 0.114) + red * 0.299) * 0.111 to a sum in double
// precision (in that order, every step rounded to double); the level is the
// sum truncated toward zero. Border pixels are 0, the same in every frame.
// false, with nothing written, unless width is 1 to kSmoothMaxWidth and
// height at least 1.
bool SmoothFrame(const unsigned char* frame, int width, int height, unsigned char* smoothed);

// As SmoothFrame, writing the gray level of each smoothed pixel instead
// (MotionGrayOf of its level: 16 on the border).
bool SmoothFrameToGray(const unsigned char* frame, int width, int height, unsigned char* gray);

// As SmoothFrameToGray, for frames of any size at least 1 x 1, with a
// caller's ring `terms` of 3 x width doubles (working storage). rgbOrder:
// the pixels' bytes are red, green, blue instead of blue, green, red.
void SmoothFrameToGray(const unsigned char* frame, int width, int height, bool rgbOrder, double* terms,
                       unsigned char* gray);

}  // namespace ocula
