/*
 * Turns 16-bit samples into the bytes of a WAV file and back, and measures how close two runs of
 * samples are. Put and Get hold the little-endian byte order that writer and reader share. ReadWav
 * walks the chunks instead of assuming fixed offsets, and its true result means channels is above
 * zero, which Left needs to advance. SnrDb then compares single-channel runs such as those Left
 * returns.
 */
#include "e2e/support/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "e2e/support/process.h"

namespace e2e {

namespace {
void Put(std::string* s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
uint32_t Get(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return v;
}
}  // namespace

bool WriteWav(const std::string& path, const Wav& wav) {
  std::string s = "RIFF";
  uint32_t data = static_cast<uint32_t>(wav.samples.size() * 2);
  // The RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the format chunk
  // and 8 for the data header make 36.
  Put(&s, 36 + data, 4);
  s += "WAVEfmt ";
  Put(&s, 16, 4);
  Put(&s, 1, 2);
  Put(&s, wav.channels, 2);
  Put(&s, wav.rate, 4);
  Put(&s, wav.rate * wav.channels * 2, 4);
  Put(&s, wav.channels * 2, 2);
  Put(&s, 16, 2);
  s += "data";
  Put(&s, data, 4);
  for (int16_t v : wav.samples) Put(&s, static_cast<uint16_t>(v), 2);
  return WriteFile(path, s);
}

bool ReadWav(const std::string& path, Wav* wav) {
  std::string s = ReadFile(path);
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return false;
  size_t at = 12;
  bool fmt = false;
  while (at + 8 <= s.size()) {
    std::string id = s.substr(at, 4);
    uint32_t size = Get(s, at + 4, 4);
    at += 8;
    if (id == "fmt " && at + 16 <= s.size()) {
      if (Get(s, at, 2) != 1 || Get(s, at + 14, 2) != 16) return false;
      wav->channels = static_cast<int>(Get(s, at + 2, 2));
      wav->rate = static_cast<int>(Get(s, at + 4, 4));
      fmt = true;
    } else if (id == "data" && fmt) {
      // The size is limited to what the file still holds, and an odd last byte is dropped.
      size_t n = std::min<size_t>(size, s.size() - at) / 2;
      wav->samples.resize(n);
      for (size_t i = 0; i < n; ++i) wav->samples[i] = static_cast<int16_t>(Get(s, at + 2 * i, 2));
      return wav->channels > 0;
    }
    // Chunks are padded to an even length, so a size of 5 skips 6 bytes.
    at += size + (size & 1);
  }
  return false;
}

std::vector<int16_t> Left(const Wav& wav) {
  std::vector<int16_t> left;
  for (size_t i = 0; i + static_cast<size_t>(wav.channels) <= wav.samples.size(); i += static_cast<size_t>(wav.channels))
    left.push_back(wav.samples[i]);
  return left;
}

double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    double r = ref[i], t = i < test.size() ? test[i] : 0;
    signal += r * r;
    noise += (r - t) * (r - t);
  }
  // Equal runs, two empty ones included, leave no noise to divide by.
  if (noise == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(signal / noise);
}

}  // namespace e2e
