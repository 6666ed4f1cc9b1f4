#include "ocula/tamper/sharpness_analysis.h"

#include <cmath>
#include <cstdlib>

#include "ocula/tamper/haar_decomposition.h"
#include "ocula/tamper/wavelet_storage.h"

namespace ocula {
namespace {

struct DetailValues {
  int32_t upperRight;
  int32_t lowerLeft;
  int32_t lowerRight;
};

DetailValues Details(const WaveletBands& bands, int32_t level, int32_t r, int32_t c) {
  const int32_t wL = bands.BandWidth(level);
  const int32_t hL = bands.BandHeight(level);
  const int32_t stride = bands.width;
  return DetailValues{WaveletPlane[r * stride + wL + c], WaveletPlane[(hL + r) * stride + c],
                      WaveletPlane[(hL + r) * stride + wL + c]};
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
  if (bestArea == 0) {
    region.width = 0;
    region.height = 0;
    return region;
  }
  region.left = (width - region.width) / 2;
  region.top = (height - region.height) / 2;
  return region;
}

int32_t IntegerSquareRoot(int64_t value) {
  if (value <= 0) return 0;
  int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return static_cast<int32_t>(root);
}

int32_t EdgeMagnitude(const WaveletBands& bands, int32_t level, int32_t r, int32_t c) {
  const DetailValues d = Details(bands, level, r, c);
  const int64_t sum = static_cast<int64_t>(d.upperRight) * d.upperRight +
                      static_cast<int64_t>(d.lowerRight) * d.lowerRight +
                      static_cast<int64_t>(d.lowerLeft) * d.lowerLeft;
  return IntegerSquareRoot(sum);
}

namespace {

struct BlockMaximum {
  int32_t activity;  // largest |UR| + |LR| + |LL| of the block
  int32_t row;
  int32_t column;
};

BlockMaximum FindBlockMaximum(const WaveletBands& bands, int32_t level, int32_t g, int32_t l, int32_t n) {
  const int32_t wL = bands.BandWidth(level);
  const int32_t hL = bands.BandHeight(level);
  const int32_t stride = bands.width;
  BlockMaximum best{-1, g, l};
  for (int32_t row = g; row < g + n; ++row) {
    const int32_t* upperRight = WaveletPlane + row * stride + wL;
    const int32_t* lowerLeft = WaveletPlane + (hL + row) * stride;
    const int32_t* lowerRight = lowerLeft + wL;
    for (int32_t column = l; column < l + n; ++column) {
      const int32_t activity =
          std::abs(upperRight[column]) + std::abs(lowerRight[column]) + std::abs(lowerLeft[column]);
      if (activity > best.activity) best = BlockMaximum{activity, row, column};
    }
  }
  return best;
}

}  // namespace

int32_t BlockEdgeMaximum(const WaveletBands& bands, int32_t level, int32_t g, int32_t l, int32_t n, int32_t* r,
                         int32_t* c) {
  const BlockMaximum best = FindBlockMaximum(bands, level, g, l, n);
  *r = best.row;
  *c = best.column;
  return EdgeMagnitude(bands, level, best.row, best.column);
}

SharpnessCounts SharpnessAnalysis(const uint8_t* grayFrame, int32_t width, int32_t height, float* sharpEdgeRatio,
                                  float* blurExtent) {
  SharpnessCounts counts;
  const SharpnessRegion region = ChooseSharpnessRegion(width, height);
  if (region.width > 0) {
    const uint8_t* origin = grayFrame + static_cast<int64_t>(region.top) * width + region.left;
    HaarDecompose(origin, width, region.width, region.height);
    const WaveletBands bands{region.width, region.height};
    for (int32_t level = kWaveletLevels; level >= 1; --level) {
      const int32_t n = 16 >> level;
      const int32_t wL = bands.BandWidth(level);
      const int32_t hL = bands.BandHeight(level);
      for (int32_t g = 0; g + n < hL; g += n) {
        for (int32_t l = 0; l + n < wL; l += n) {
          // The magnitude never exceeds the sum of absolute values: a block
          // whose largest sum is at most the threshold holds no edge point.
          const BlockMaximum block = FindBlockMaximum(bands, level, g, l, n);
          if (block.activity <= kEdgeThreshold) continue;
          const int32_t r = block.row, c = block.column;
          const int32_t e = EdgeMagnitude(bands, level, r, c);
          if (e <= kEdgeThreshold) continue;
          int32_t strength[kWaveletLevels + 1];
          for (int32_t other = 1; other <= kWaveletLevels; ++other) {
            strength[other] = other == level
                                  ? e
                                  : EdgeMagnitude(bands, other, (r << level) >> other, (c << level) >> other);
          }
          const int32_t e1 = strength[1], e2 = strength[2], e3 = strength[3];
          ++counts.edgePoints;
          if (e1 > e2 && e2 > e3) ++counts.sharpEdges;
          if (e1 < e2 && (e2 < e3 || e2 > e3)) {
            ++counts.gradualEdges;
            if (e1 < kBlurredStrength) ++counts.blurredEdges;
          }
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
