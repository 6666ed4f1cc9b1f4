/*
 * Splits a gray region into averages and detail over three levels, each halving both sides.
 * HaarDecompose checks the size, then feeds each level's averages to the next HaarStep, so the
 * three calls must keep their order. A step takes two source rows at a time: RowPass fills the two
 * WaveletLine buffers, and ColumnPass combines them into the averages, the detail quadrants of
 * WaveletPlane and the activity row. The AVX2 and portable steps run the same template and so the
 * same integer arithmetic.
 */
#include "ocula/tamper/haar_decomposition.h"

#include "ocula/platform/processor_features.h"
#include "ocula/tamper/wavelet_storage.h"

namespace ocula {
namespace {

// Row pass of one row: pair averages, then pair differences, into `line`.
template <typename Source>
OCULA_INLINE void RowPass(const Source* __restrict row, int32_t half, WaveletValue* __restrict line) {
  WaveletValue* __restrict averages = line;
  WaveletValue* __restrict differences = line + half;
  for (int32_t j = 0; j < half; ++j) {
    const WaveletValue first = row[2 * j];
    const WaveletValue sum = static_cast<WaveletValue>(first + row[2 * j + 1]);
    const WaveletValue average = static_cast<WaveletValue>(sum / 2);
    averages[j] = average;
    // Taken from the first value and not halved: 5 and 8 give average 6 and difference -1. So do 5
    // and 7, which means the pair cannot always be restored exactly.
    differences[j] = static_cast<WaveletValue>(first - average);
  }
}

OCULA_INLINE WaveletValue Magnitude(WaveletValue v) { return static_cast<WaveletValue>(v < 0 ? -v : v); }

// Column pass of one row pair, from the two lines of its row pass.
OCULA_INLINE void ColumnPass(const WaveletValue* __restrict top, const WaveletValue* __restrict bottom, int32_t half,
                WaveletValue* __restrict lowRow, WaveletValue* __restrict lowerLeft,
                WaveletValue* __restrict upperRight, WaveletValue* __restrict lowerRight,
                WaveletValue* __restrict activity) {
  // The first half of each line holds the row averages. Source rows 10, 4 and 2, 8 arrive as 7, 3
  // and 5, -3; here 7 and 5 give average 6 and lowerLeft 1.
  for (int32_t j = 0; j < half; ++j) {
    const WaveletValue sum = static_cast<WaveletValue>(top[j] + bottom[j]);
    const WaveletValue average = static_cast<WaveletValue>(sum / 2);
    lowRow[j] = average;
    lowerLeft[j] = static_cast<WaveletValue>(top[j] - average);
  }
  for (int32_t j = 0; j < half; ++j) {
    const WaveletValue sum = static_cast<WaveletValue>(top[half + j] + bottom[half + j]);
    // The row differences are signed, and division truncates toward zero: -3 and 0 give average -1
    // and lowerRight -2, where a right shift would give -2 and -1.
    const WaveletValue average = static_cast<WaveletValue>(sum / 2);
    upperRight[j] = average;
    lowerRight[j] = static_cast<WaveletValue>(top[half + j] - average);
  }
  if (activity == nullptr) return;
  for (int32_t j = 0; j < half; ++j) {
    activity[j] =
        static_cast<WaveletValue>(Magnitude(upperRight[j]) + Magnitude(lowerRight[j]) + Magnitude(lowerLeft[j]));
  }
}

template <typename Source>
OCULA_INLINE void HaarLevel(const Source* source, int32_t sourceStride, int32_t width, int32_t height, const HaarOutput& out) {
  const int32_t halfWidth = width / 2;
  const int32_t halfHeight = height / 2;
  WaveletValue* topLine = WaveletLine[0];
  WaveletValue* bottomLine = WaveletLine[1];
  for (int32_t k = 0; k < halfHeight; ++k) {
    const Source* top = source + static_cast<int64_t>(2 * k) * sourceStride;
    RowPass(top, halfWidth, topLine);
    RowPass(top + sourceStride, halfWidth, bottomLine);
    WaveletValue* upperRow = WaveletPlane + static_cast<int64_t>(k) * out.planeStride;
    WaveletValue* lowerRow = WaveletPlane + static_cast<int64_t>(halfHeight + k) * out.planeStride;
    // Activity rows are packed at the band width, the stride with which BlockEdgeMaximum and
    // BlockRowMaxima read them.
    WaveletValue* activity = out.activity ? out.activity + static_cast<int64_t>(k) * halfWidth : nullptr;
    ColumnPass(topLine, bottomLine, halfWidth, out.averages + static_cast<int64_t>(k) * out.averagesStride, lowerRow,
               upperRow + halfWidth, lowerRow + halfWidth, activity);
  }
}

// Multiples of 8 keep the input sides of all three levels even. The side limits are tested before
// the product, which keeps it small: 320 x 240 is exactly 76,800 and fits, 320 x 320 is refused.
bool FitsPlane(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width % 8 == 0 && height % 8 == 0 && width <= kWaveletMaxSide &&
         height <= kWaveletMaxSide && width * height <= kWaveletPlaneSize;
}

void PortableHaarStep(const uint8_t* source, int32_t sourceStride, int32_t width, int32_t height,
                      const HaarOutput& output) {
  HaarLevel(source, sourceStride, width, height, output);
}

void PortableHaarStep(const WaveletValue* source, int32_t sourceStride, int32_t width, int32_t height,
                      const HaarOutput& output) {
  HaarLevel(source, sourceStride, width, height, output);
}

#if OCULA_HAVE_AVX2_PATHS

OCULA_AVX2_FUNCTION void Avx2HaarStep(const uint8_t* source, int32_t sourceStride, int32_t width, int32_t height,
                                      const HaarOutput& output) {
  HaarLevel(source, sourceStride, width, height, output);
}

OCULA_AVX2_FUNCTION void Avx2HaarStep(const WaveletValue* source, int32_t sourceStride, int32_t width,
                                      int32_t height, const HaarOutput& output) {
  HaarLevel(source, sourceStride, width, height, output);
}

#endif

}  // namespace

void HaarStep(const uint8_t* source, int32_t sourceStride, int32_t width, int32_t height, const HaarOutput& output) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) return Avx2HaarStep(source, sourceStride, width, height, output);
#endif
  PortableHaarStep(source, sourceStride, width, height, output);
}

void HaarStep(const WaveletValue* source, int32_t sourceStride, int32_t width, int32_t height,
              const HaarOutput& output) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) return Avx2HaarStep(source, sourceStride, width, height, output);
#endif
  PortableHaarStep(source, sourceStride, width, height, output);
}

bool HaarDecompose(const uint8_t* gray, int32_t stride, int32_t width, int32_t height) {
  // Refused before any write, so the plane keeps what it held before and callers must heed the
  // false.
  if (!FitsPlane(width, height)) return false;
  const int32_t w1 = width / 2, h1 = height / 2;
  const int32_t w2 = width / 4, h2 = height / 4;
  HaarStep(gray, stride, width, height, HaarOutput{width, WaveletAverages[0], w1, WaveletActivity[0]});
  // Level 2 writes its details into the plane's upper-left quarter, which level 1 left alone by
  // sending its averages to WaveletAverages[0]. For 320 x 240 the bands are 160 x 120, then 80 x
  // 60, then 40 x 30.
  HaarStep(WaveletAverages[0], w1, w1, h1, HaarOutput{width, WaveletAverages[1], w2, WaveletActivity[1]});
  // The last level's averages stay in the plane's upper-left corner.
  HaarStep(WaveletAverages[1], w2, w2, h2, HaarOutput{width, WaveletPlane, width, WaveletActivity[2]});
  return true;
}

}  // namespace ocula
