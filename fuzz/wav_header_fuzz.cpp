// The WAV header reader of the file capture source on arbitrary bytes: it
// accepts only 16-bit PCM at 8000 Hz, mono or stereo, and what it accepts
// lies inside the file in whole frames.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "talkline/platform/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  talkline::WavPcmInfo info;
  if (talkline::ReadWavPcmHeader(f, &info) == talkline::WavCheck::Ok) {
    if (info.channels != 1 && info.channels != 2) std::abort();
    if (info.dataOffset > size || info.dataBytes > size - info.dataOffset) std::abort();
    if (info.dataBytes % (2u * info.channels) != 0) std::abort();
    if (static_cast<uint64_t>(std::ftell(f)) != info.dataOffset) std::abort();
  }
  std::fclose(f);
  return 0;
}
