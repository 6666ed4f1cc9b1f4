/*
 * Writes a WAV whose header is kept up to date while samples are added. Open puts down a 44-byte
 * header with an empty data chunk, Append adds samples at the end, and WriteSizes then patches the
 * two size fields from the running count in samples_. WriteSizes needs an open file and leaves the
 * position at the end.
 */
#include "tools/camsim/wav_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace camsim {
namespace {

constexpr uint32_t kHeaderBytes = 44;
// The RIFF size field holds the data size plus 36 in 32 bits, so the data size stops at 0xFFFFFFFF
// - 36 = 4294967259.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes + 8;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, int sampleRate, std::string* error) {
  // Opening again ends the earlier file first, or its handle would be lost.
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  samples_ = 0;
  uint8_t h[kHeaderBytes];
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, kHeaderBytes - 8);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // integer PCM
  Put16(h + 22, 1);  // mono
  Put32(h + 24, static_cast<uint32_t>(sampleRate));
  Put32(h + 28, static_cast<uint32_t>(sampleRate) * 2);
  Put16(h + 32, 2);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, 0);
  // The flush makes the empty WAV visible to readers before the first Append.
  if (std::fwrite(h, 1, sizeof h, file_) != sizeof h || std::fflush(file_) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    Close();
    return false;
  }
  return true;
}

bool WavWriter::Append(const int16_t* samples, size_t count, std::string* error) {
  // With nothing to write, the result only tells whether a file is open, and *error is left as it
  // was.
  if (!file_ || count == 0) return file_ != nullptr;
  std::vector<uint8_t> bytes(count * 2);
  for (size_t i = 0; i < count; ++i) Put16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  if (std::fseek(file_, 0, SEEK_END) != 0 || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    *error = "cannot write " + path_ + ": " + std::strerror(errno);
    return false;
  }
  samples_ += count;
  if (!WriteSizes()) {
    *error = "cannot update " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// After 3 samples the data size is 6, so offset 4 gets 6 + 36 = 42 and offset 40 gets 6.
bool WavWriter::WriteSizes() {
  uint64_t data = samples_ * 2;
  // Past the limit samples are still appended, but the header stays at the largest size it can
  // state.
  if (data > kMaxDataBytes) data = kMaxDataBytes;
  uint8_t v[4];
  Put32(v, static_cast<uint32_t>(data + kHeaderBytes - 8));
  if (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(v, 1, 4, file_) != 4) return false;
  Put32(v, static_cast<uint32_t>(data));
  if (std::fseek(file_, 40, SEEK_SET) != 0 || std::fwrite(v, 1, 4, file_) != 4) return false;
  return std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
}

void WavWriter::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace camsim
