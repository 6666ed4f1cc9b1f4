// Gray conversion of smoothed pixels. A smoothed pixel's three bytes are
// equal, so its gray level depends on one byte and is a table of 256 levels.
#pragma once

namespace ocula {

constexpr int kMotionGrayMin = 16;
constexpr int kMotionGrayMax = 235;

// Gray level of a pixel whose three bytes are all v: ((v * 0.114 + v * 0.587)
// + v * 0.299) in double precision in that order, truncated toward zero and
// clamped to 16..235.
unsigned char MotionGrayOf(unsigned char v);

// The same table as a 256-bit map for vector code: MotionGrayOf(v) is v
// clamped to 16..235, less 1 where bit v % 8 of byte v / 8 is set.
const unsigned char* MotionGrayDropBits();  // 32 bytes

}  // namespace ocula
