/*
 * Defines the analysis buffers once, each starting on a 64-byte boundary; as static storage they
 * begin zeroed.
 */
#include "ocula/tamper/wavelet_storage.h"

namespace ocula {

alignas(64) WaveletValue WaveletPlane[kWaveletPlaneSize];
alignas(64) WaveletValue WaveletLine[2][kWaveletMaxSide];
alignas(64) WaveletValue WaveletAverages[2][kWaveletPlaneSize / 4];
alignas(64) WaveletValue WaveletActivity[kWaveletLevels][kWaveletPlaneSize / 4];

}  // namespace ocula
