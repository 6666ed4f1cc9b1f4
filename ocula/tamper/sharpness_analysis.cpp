#include "ocula/tamper/sharpness_analysis.h"

#include "ocula/tamper/block_maxima.h"
#include "ocula/tamper/edge_strength.h"
#include "ocula/tamper/haar_decomposition.h"
#include "ocula/tamper/wavelet_storage.h"

namespace ocula {
namespace {

// Strengths e1, e2, e3 of an edge point found at band position (r, c) of
// `level` with strength e: the other levels at the mapped position
// ((r << level) >> L, (c << level) >> L), the first of the group toward a
// finer level.
void CountEdgePoint(const WaveletBands& bands, int32_t level, int32_t r, int32_t c, int32_t e,
                    SharpnessCounts& counts) {
  int32_t strength[kWaveletLevels + 1];
  for (int32_t other = 1; other <= kWaveletLevels; ++other) {
    strength[other] = other == level ? e : EdgeMagnitude(bands, other, (r << level) >> other, (c << level) >> other);
  }
  const int32_t e1 = strength[1], e2 = strength[2], e3 = strength[3];
  ++counts.edgePoints;
  if (e1 > e2 && e2 > e3) ++counts.sharpEdges;
  if (e1 < e2 && (e2 < e3 || e2 > e3)) {
    ++counts.gradualEdges;
    if (e1 < kBlurredStrength) ++counts.blurredEdges;
  }
}

}  // namespace

SharpnessRegion ChooseSharpnessRegion(int32_t width, int32_t height) {
  SharpnessRegion region;
  const int32_t maxWidth = (width < kWaveletMaxSide ? width : kWaveletMaxSide) & ~7;
  const int32_t maxHeight = (height < kWaveletMaxSide ? height : kWaveletMaxSide) & ~7;
  int64_t bestArea = 0;
  for (int32_t w = maxWidth; w >= 8; w -= 8) {
    int32_t h = kWaveletPlaneSize / w;
    if (h > maxHeight) h = maxHeight;
    h &= ~7;
    const int64_t area = static_cast<int64_t>(w) * h;
    if (area > bestArea) {
      bestArea = area;
      region.width = w;
      region.height = h;
    }
  }
  if (bestArea == 0) return SharpnessRegion{};
  region.left = (width - region.width) / 2;
  region.top = (height - region.height) / 2;
  return region;
}

SharpnessCounts SharpnessAnalysis(const uint8_t* grayFrame, int32_t width, int32_t height, float* sharpEdgeRatio,
                                  float* blurExtent) {
  SharpnessCounts counts;
  const SharpnessRegion region = ChooseSharpnessRegion(width, height);
  const uint8_t* origin = grayFrame + static_cast<int64_t>(region.top) * width + region.left;
  if (region.width > 0 && HaarDecompose(origin, width, region.width, region.height)) {
    const WaveletBands bands{region.width, region.height};
    BlockMaximum blocks[kMaxBlocksAcross];
    for (int32_t level = kWaveletLevels; level >= 1; --level) {
      const int32_t n = 16 >> level;
      const int32_t hL = bands.BandHeight(level);
      for (int32_t g = 0; g + n < hL; g += n) {
        const int32_t count = BlockRowMaxima(bands, level, g, blocks);
        for (int32_t b = 0; b < count; ++b) {
          // The magnitude never exceeds the sum of absolute values: a block
          // whose largest sum is at most the threshold holds no edge point.
          if (blocks[b].activity <= kEdgeThreshold) continue;
          const int32_t e = EdgeMagnitude(bands, level, blocks[b].row, blocks[b].column);
          if (e > kEdgeThreshold) CountEdgePoint(bands, level, blocks[b].row, blocks[b].column, e, counts);
        }
      }
    }
  }
  *sharpEdgeRatio = counts.edgePoints == 0
                        ? 0.0f
                        : static_cast<float>(static_cast<double>(counts.sharpEdges) / counts.edgePoints);
  *blurExtent = counts.gradualEdges == 0
                    ? kNoGradualEdgesBlurExtent
                    : static_cast<float>(static_cast<double>(counts.blurredEdges) / counts.gradualEdges);
  return counts;
}

}  // namespace ocula
