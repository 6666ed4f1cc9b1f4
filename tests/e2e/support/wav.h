// Minimal 16-bit PCM WAV reading and writing for the end-to-end tests, kept
// apart from the tools' own code so a fault there cannot hide itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Wav {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;  // interleaved
};

bool WriteWav(const std::string& path, const Wav& wav);
// Reads a canonical or chunked 16-bit PCM WAV; false when it is not one.
bool ReadWav(const std::string& path, Wav* wav);
// The first channel.
std::vector<int16_t> Left(const Wav& wav);

// 10 log10(energy of ref / energy of (ref - test)) over ref, at delay 0;
// missing test samples count as 0.
double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& test);

}  // namespace e2e
