#include "ocula/tamper/wavelet_storage.h"

namespace ocula {

alignas(64) int32_t WaveletPlane[kWaveletPlaneSize];
alignas(64) int32_t WaveletAverages[2][kWaveletPlaneSize / 4];

}  // namespace ocula
