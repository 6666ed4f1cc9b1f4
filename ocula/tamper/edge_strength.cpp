/*
 * Turns the three detail values at one band position into a single strength, the floor of the root
 * of their summed squares. The root is estimated in floating point and then corrected with integer
 * products, so rounding does not reach the result.
 */
#include "ocula/tamper/edge_strength.h"

#include <cmath>

#include "ocula/tamper/wavelet_storage.h"

namespace ocula {

int32_t IntegerSquareRoot(int64_t value) {
  if (value <= 0) return 0;
  if (value < (1 << 24)) {
    // Exact in single precision; the correctly rounded root is at most one
    // off the floor.
    int32_t root = static_cast<int32_t>(std::sqrt(static_cast<float>(value)));
    if (static_cast<int64_t>(root) * root > value) --root;
    if (static_cast<int64_t>(root + 1) * (root + 1) <= value) ++root;
    return root;
  }
  int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
  while (root * root > value) --root;
  while ((root + 1) * (root + 1) <= value) ++root;
  return static_cast<int32_t>(root);
}

int32_t EdgeMagnitude(const WaveletBands& bands, int32_t level, int32_t r, int32_t c) {
  const int32_t wL = bands.BandWidth(level);
  const int32_t hL = bands.BandHeight(level);
  // The bands share one plane, so rows step by its full width, not by wL. Details 3, -4 and 12
  // give 169, hence 13.
  const int32_t stride = bands.width;
  const int64_t upperRight = WaveletPlane[r * stride + wL + c];
  const int64_t lowerLeft = WaveletPlane[(hL + r) * stride + c];
  const int64_t lowerRight = WaveletPlane[(hL + r) * stride + wL + c];
  return IntegerSquareRoot(upperRight * upperRight + lowerRight * lowerRight + lowerLeft * lowerLeft);
}

}  // namespace ocula
