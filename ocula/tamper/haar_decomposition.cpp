#include "ocula/tamper/haar_decomposition.h"

#include "ocula/tamper/wavelet_storage.h"

namespace ocula {
namespace {

// Row pairs (2k, 2k+1) of the source give row k of every quadrant:
//   row pass   a = (v0 + v1) / 2, d = v0 - a       on each row
//   column pass  (top + bottom) / 2 and top - that  on the pair of rows
template <typename Source>
void HaarLevel(const Source* source, int32_t sourceStride, int32_t width, int32_t height, int32_t* averages,
               int32_t averagesStride, int32_t planeStride) {
  const int32_t halfWidth = width / 2;
  const int32_t halfHeight = height / 2;
  for (int32_t k = 0; k < halfHeight; ++k) {
    const Source* top = source + static_cast<int64_t>(2 * k) * sourceStride;
    const Source* bottom = top + sourceStride;
    int32_t* lowRow = averages + static_cast<int64_t>(k) * averagesStride;
    int32_t* upperRight = WaveletPlane + static_cast<int64_t>(k) * planeStride + halfWidth;
    int32_t* lowerLeft = WaveletPlane + static_cast<int64_t>(halfHeight + k) * planeStride;
    int32_t* lowerRight = lowerLeft + halfWidth;
    for (int32_t j = 0; j < halfWidth; ++j) {
      const int32_t t0 = top[2 * j];
      const int32_t t1 = top[2 * j + 1];
      const int32_t b0 = bottom[2 * j];
      const int32_t b1 = bottom[2 * j + 1];
      const int32_t topAverage = (t0 + t1) / 2;
      const int32_t topDifference = t0 - topAverage;
      const int32_t bottomAverage = (b0 + b1) / 2;
      const int32_t bottomDifference = b0 - bottomAverage;
      const int32_t average = (topAverage + bottomAverage) / 2;
      const int32_t differenceAverage = (topDifference + bottomDifference) / 2;
      lowRow[j] = average;
      lowerLeft[j] = topAverage - average;
      upperRight[j] = differenceAverage;
      lowerRight[j] = topDifference - differenceAverage;
    }
  }
}

bool FitsPlane(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width % 8 == 0 && height % 8 == 0 && width <= kWaveletMaxSide &&
         height <= kWaveletMaxSide && width * height <= kWaveletPlaneSize;
}

}  // namespace

void HaarStep(const uint8_t* source, int32_t sourceStride, int32_t width, int32_t height, int32_t* averages,
              int32_t averagesStride, int32_t planeStride) {
  HaarLevel(source, sourceStride, width, height, averages, averagesStride, planeStride);
}

void HaarStep(const int32_t* source, int32_t sourceStride, int32_t width, int32_t height, int32_t* averages,
              int32_t averagesStride, int32_t planeStride) {
  HaarLevel(source, sourceStride, width, height, averages, averagesStride, planeStride);
}

void HaarDecompose(const uint8_t* gray, int32_t stride, int32_t width, int32_t height) {
  if (!FitsPlane(width, height)) return;
  const int32_t w1 = width / 2, h1 = height / 2;
  const int32_t w2 = width / 4, h2 = height / 4;
  HaarStep(gray, stride, width, height, WaveletAverages[0], w1, width);
  HaarStep(WaveletAverages[0], w1, w1, h1, WaveletAverages[1], w2, width);
  // The last level's averages stay in the plane's upper-left corner.
  HaarStep(WaveletAverages[1], w2, w2, h2, WaveletPlane, width, width);
}

}  // namespace ocula
