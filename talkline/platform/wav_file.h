// Reading the header of a WAV file of 16-bit integer PCM at 8000 Hz, mono or
// stereo: the one format the capture sources accept.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace talkline {

struct WavPcmInfo {
  uint16_t channels = 0;    // 1 or 2
  uint64_t dataOffset = 0;  // file offset of the first sample
  uint64_t dataBytes = 0;   // whole frames only, cut to what the file holds
};

enum class WavCheck { Ok, CannotOpen, NotWav, WrongFormat };

// Reads the header of the open file (from its start). On Ok, info is filled
// and the file is left positioned at the first sample.
WavCheck ReadWavPcmHeader(std::FILE* file, WavPcmInfo* info);

// Opens path and reads its header; on Ok the caller owns *file.
WavCheck OpenWavPcm(const std::string& path, std::FILE** file, WavPcmInfo* info);

}  // namespace talkline
