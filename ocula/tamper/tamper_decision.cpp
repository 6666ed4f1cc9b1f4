/*
 * Turns a gray frame into a 0 or 1 verdict. The sharpness analysis runs first, so both ratios are
 * written even for a frame then found too dark, and the blur rules are consulted only when the
 * mean level passes.
 */
#include "ocula/tamper/tamper_decision.h"

#include "ocula/tamper/frame_sums.h"
#include "ocula/tamper/sharpness_analysis.h"

namespace ocula {

int32_t MeanGrayLevel(const uint8_t* grayFrame, size_t count) {
  if (count == 0) return 0;
  return static_cast<int32_t>(SumLevels(grayFrame, count) / count);
}

int32_t BlurRules(float sharpEdgeRatio, float blurExtent) {
  // The first threshold is the single-precision 0.55; the other constants
  // are doubles and those comparisons are made in double precision.
  const double sharp = sharpEdgeRatio;
  const double blur = blurExtent;
  // A frame without gradual edges has extent 0.95, so a sharp ratio of 0.4 gives 1 here, while 0.6
  // falls through every rule to 0.
  if (sharpEdgeRatio < 0.55f && blur >= 0.94) return 1;
  if (sharp < 0.1 && blur > 0.5) return 1;
  if (blur >= 1.0) return 1;
  if (sharp < 0.2 && blur > 0.7) return 1;
  if (sharp < 0.3 && blur > 0.9) return 1;
  return 0;
}

int32_t TamperDecision(const uint8_t* grayFrame, int32_t width, int32_t height, float* blurExtent,
                       float* sharpEdgeRatioOut) {
  float sharpEdgeRatio = 0.0f;
  SharpnessAnalysis(grayFrame, width, height, &sharpEdgeRatio, blurExtent);
  if (sharpEdgeRatioOut != nullptr) *sharpEdgeRatioOut = sharpEdgeRatio;
  const int32_t mean = MeanGrayLevel(grayFrame, static_cast<size_t>(width) * static_cast<size_t>(height));
  if (mean < kDarkMeanLevel) return 1;
  return BlurRules(sharpEdgeRatio, *blurExtent);
}

}  // namespace ocula
