/*
 * Finds the sample data of a WAV file by walking its RIFF chunks. OpenWavPcm opens the path and
 * hands the stream to ReadWavPcmHeader, which checks the "fmt " chunk and stops at the first
 * "data" chunk. The format must come before the data, because its channel count gives the frame
 * size. Other chunks are skipped by their size.
 */
#include "talkline/platform/wav_file.h"

#include <sys/stat.h>

#include <cstring>

namespace talkline {
namespace {

// The bytes are joined low byte first whatever the host's byte order: 40 1F 00 00 gives 0x1F40,
// which is 8000.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

WavCheck ReadWavPcmHeader(std::FILE* file, WavPcmInfo* info) {
  if (!file || std::fseek(file, 0, SEEK_END) != 0) return WavCheck::NotWav;
  long end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return WavCheck::NotWav;
  const uint64_t fileSize = static_cast<uint64_t>(end);

  uint8_t riff[12];
  if (std::fread(riff, 1, sizeof riff, file) != sizeof riff) return WavCheck::NotWav;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return WavCheck::NotWav;

  bool haveFormat = false;
  uint16_t channels = 0;
  // Chunks start after the 12-byte RIFF header. The position has 64 bits, so adding a 32-bit chunk
  // size cannot wrap it.
  uint64_t pos = 12;
  while (pos + 8 <= fileSize) {
    uint8_t header[8];
    if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0 || std::fread(header, 1, 8, file) != 8)
      return WavCheck::NotWav;
    const uint64_t chunkSize = Le32(header + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(header, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      if (chunkSize < 16 || body + 16 > fileSize) return WavCheck::NotWav;
      // Reads at most the 40 bytes of the extensible form. The sub-format tag at offset 24 is used
      // only if 26 bytes were read.
      size_t want = chunkSize < sizeof fmt ? static_cast<size_t>(chunkSize) : sizeof fmt;
      if (std::fread(fmt, 1, want, file) != want) return WavCheck::NotWav;
      uint16_t tag = Le16(fmt);
      // WAVE_FORMAT_EXTENSIBLE counts as PCM when its sub-format is PCM.
      if (tag == 0xFFFE && want >= 26) tag = Le16(fmt + 24);
      channels = Le16(fmt + 2);
      const uint32_t rate = Le32(fmt + 4);
      const uint16_t blockAlign = Le16(fmt + 12);
      const uint16_t bits = Le16(fmt + 14);
      if (tag != 1 || bits != 16 || rate != 8000 || (channels != 1 && channels != 2) ||
          blockAlign != channels * 2)
        return WavCheck::WrongFormat;
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0) {
      if (!haveFormat) return WavCheck::NotWav;
      uint64_t bytes = chunkSize;
      // With the body at 44 in a file of 1044 bytes, a claimed size of 0xFFFFFFFF becomes 1000.
      if (body + bytes > fileSize) bytes = fileSize - body;  // cut (or streamed, size unknown)
      const uint64_t frame = channels * 2u;
      info->channels = channels;
      info->dataOffset = body;
      info->dataBytes = bytes - bytes % frame;
      if (std::fseek(file, static_cast<long>(body), SEEK_SET) != 0) return WavCheck::NotWav;
      return WavCheck::Ok;
    }
    pos = body + chunkSize + (chunkSize & 1);  // chunks are padded to even sizes
  }
  return WavCheck::NotWav;
}

WavCheck OpenWavPcm(const std::string& path, std::FILE** file, WavPcmInfo* info) {
  *file = nullptr;
  struct stat st;
  // Checked before fopen, so that a directory or a pipe is refused without being opened.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return WavCheck::CannotOpen;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return WavCheck::CannotOpen;
  WavCheck check = ReadWavPcmHeader(f, info);
  if (check != WavCheck::Ok) {
    std::fclose(f);
    return check;
  }
  *file = f;
  return WavCheck::Ok;
}

}  // namespace talkline
