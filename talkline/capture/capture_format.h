// The fixed capture wave format, laid out as a WAVEFORMATEX record:
// integer PCM, 2 channels, 8000 Hz, 16 bits, left sample first.
#pragma once

#include <cstdint>

namespace talkline {

struct CaptureFormat {
  uint16_t formatTag;       // 1 = integer PCM
  uint16_t channels;        // 2
  uint32_t samplesPerSec;   // 8000
  uint32_t avgBytesPerSec;  // 32000
  uint16_t blockAlign;      // 4
  uint16_t bitsPerSample;   // 16
  uint16_t extraSize;       // 0
};

constexpr CaptureFormat kCaptureFormat{1, 2, 8000, 32000, 4, 16, 0};

}  // namespace talkline
