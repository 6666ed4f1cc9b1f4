// Scene-change check: alternates between taking a reference gray frame and
// comparing the next analysed frame with it.
#pragma once

#include <cstdint>

namespace ocula {

// The change ratio at or above which a view counts as suddenly changed.
constexpr double kSceneChangeRatio = 0.2;

// One check of a channel's gray frame. sceneCheckCount 0 clears both
// buffers; an odd count takes `grayFrame` as the reference; an even count
// from 2 copies it to `currentFrame` and compares: the ratio (sum of
// absolute differences over the reference sum) goes to the debug output
// as "dbt:%f" and to *sceneRatio, and *sceneFlag becomes 1 when it is at
// least 0.2. An all-black reference gives no ratio. Every check advances
// the count. sceneRatio and sceneFlag are not null.
void SceneChangeCheck(const uint8_t* grayFrame, int32_t width, int32_t height, float* sceneRatio, uint8_t* sceneFlag,
                      uint8_t* referenceFrame, uint8_t* currentFrame, int32_t* sceneCheckCount);

}  // namespace ocula
