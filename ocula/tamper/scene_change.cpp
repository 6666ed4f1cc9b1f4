#include "ocula/tamper/scene_change.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "ocula/platform/debug_output.h"

namespace ocula {
namespace {

struct FrameSums {
  uint64_t difference = 0;
  uint64_t reference = 0;
};

// Sum of |reference - current| and of the reference levels. Exact in 64-bit
// integers; inner runs short enough for 32-bit lanes to vectorise.
FrameSums SumDifferences(const uint8_t* reference, const uint8_t* current, size_t count) {
  FrameSums sums;
  constexpr size_t kRun = 1 << 16;  // 65536 * 255 fits in 32 bits
  for (size_t start = 0; start < count; start += kRun) {
    const size_t end = count - start < kRun ? count : start + kRun;
    uint32_t difference = 0;
    uint32_t level = 0;
    for (size_t i = start; i < end; ++i) {
      const int delta = reference[i] - current[i];
      difference += static_cast<uint32_t>(delta < 0 ? -delta : delta);
      level += reference[i];
    }
    sums.difference += difference;
    sums.reference += level;
  }
  return sums;
}

}  // namespace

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
  std::memcpy(currentFrame, grayFrame, count);
  const FrameSums sums = SumDifferences(referenceFrame, currentFrame, count);
  if (sums.reference == 0) return;  // all-black reference: no ratio
  const double ratio = static_cast<double>(sums.difference) / static_cast<double>(sums.reference);
  if (ratio >= kSceneChangeRatio) *sceneFlag = 1;
  DebugOutput("dbt:%f\n", ratio);
  *sceneRatio = static_cast<float>(ratio);
}

}  // namespace ocula
