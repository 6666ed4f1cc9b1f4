// Sharpness analysis: edge points found in 16 x 16 pixel blocks at each of
// the three Haar levels, classed by how their strength changes from the
// finest to the coarsest level.
#pragma once

#include <cstdint>

namespace ocula {

// Edge points need a block strength above this; a level-1 strength below
// kBlurredStrength makes a gradual edge point a blurred one.
constexpr int32_t kEdgeThreshold = 10;
constexpr int32_t kBlurredStrength = 10;
// The blur extent of a frame without gradual edge points.
constexpr float kNoGradualEdgesBlurExtent = 0.95f;

// The region of a frame that the analysis decomposes: the whole frame when
// it fits the wavelet plane, else the largest centred region that does.
struct SharpnessRegion {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;  // 0 when the frame has a side below 8
  int32_t height = 0;
};

// The largest region with sides multiples of 8, at most 320 each and at most
// 76,800 pixels in all that fits a width x height frame (the widest of equal
// areas), centred in it.
SharpnessRegion ChooseSharpnessRegion(int32_t width, int32_t height);

struct SharpnessCounts {
  int32_t edgePoints = 0;
  int32_t sharpEdges = 0;
  int32_t gradualEdges = 0;
  int32_t blurredEdges = 0;
};

// Decomposes the sharpness region of a width x height gray frame and scans
// its blocks, coarsest level first. Writes sharpEdges / edgePoints (0
// without edge points) and blurredEdges / gradualEdges (0.95 without
// gradual edges), both in single precision; returns the counts.
SharpnessCounts SharpnessAnalysis(const uint8_t* grayFrame, int32_t width, int32_t height, float* sharpEdgeRatio,
                                  float* blurExtent);

}  // namespace ocula
