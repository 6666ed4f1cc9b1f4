// Tamper decision: a gray frame is tampered when it is too dark or, by the
// sharpness analysis, too blurred.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ocula.h"

namespace ocula {

// Mean gray levels below this are too dark.
constexpr int32_t kDarkMeanLevel = OCULA_DARK_MEAN_LEVEL;

// Sum of the gray levels divided by their count, truncated (0 for none).
int32_t MeanGrayLevel(const uint8_t* grayFrame, size_t count);

// The blur rules on the two ratios of the sharpness analysis: 1 = blurred.
int32_t BlurRules(float sharpEdgeRatio, float blurExtent);

// Runs the sharpness analysis (writing *blurExtent, not null, and the share
// of sharp edges to *sharpEdgeRatio unless it is null), then returns 1 when
// the mean gray level is below kDarkMeanLevel or the blur rules hold, else 0.
int32_t TamperDecision(const uint8_t* grayFrame, int32_t width, int32_t height, float* blurExtent,
                       float* sharpEdgeRatio = nullptr);

}  // namespace ocula
