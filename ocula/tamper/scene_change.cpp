#include "ocula/tamper/scene_change.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "ocula/platform/debug_output.h"
#include "ocula/tamper/frame_sums.h"

namespace ocula {

void SceneChangeCheck(const uint8_t* grayFrame, int32_t width, int32_t height, float* sceneRatio, uint8_t* sceneFlag,
                      uint8_t* referenceFrame, uint8_t* currentFrame, int32_t* sceneCheckCount) {
  *sceneFlag = 0;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const int32_t n = *sceneCheckCount;
  // After the largest count the cadence goes on at 2 (a measuring check
  // follows the reference taken at the odd maximum).
  *sceneCheckCount = n == std::numeric_limits<int32_t>::max() ? 2 : n + 1;

  if (n == 0) {
    std::memset(referenceFrame, 0, count);
    std::memset(currentFrame, 0, count);
    return;
  }
  if (n % 2 != 0) {
    std::memcpy(referenceFrame, grayFrame, count);
    return;
  }
  const DifferenceSums sums = CopyAndSumDifferences(grayFrame, referenceFrame, currentFrame, count);
  if (sums.reference == 0) return;  // all-black reference: no ratio
  const double ratio = static_cast<double>(sums.difference) / static_cast<double>(sums.reference);
  if (ratio >= kSceneChangeRatio) *sceneFlag = 1;
  DebugOutput("dbt:%f\n", ratio);
  *sceneRatio = static_cast<float>(ratio);
}

}  // namespace ocula
