// WAV files of 16-bit PCM: reading any rate and channel count (the tools
// take the left channel), writing mono.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camtalk_tools {

struct WavInfo {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  uint64_t frames = 0;  // samples per channel in the data chunk
};

// Reads the header of a WAV file ("-": standard input, a stream); false with a message in *error for a file
// that is not 16-bit integer PCM WAV or is cut short in its header.
bool ReadWavInfo(const std::string& path, WavInfo* info, std::string* error);

// Reads the first channel of a 16-bit PCM WAV file. A data chunk longer than
// the file (a recording that was not finished) is read up to the file's end.
bool ReadWavLeft(const std::string& path, std::vector<int16_t>* samples, WavInfo* info, std::string* error);

// Writes a mono 16-bit PCM WAV file.
bool WriteWavMono(const std::string& path, const std::vector<int16_t>& samples, int sampleRate, std::string* error);

// Raw signed 16-bit little-endian samples, and raw bytes.
bool ReadRawS16(const std::string& path, std::vector<int16_t>* samples, std::string* error);
bool WriteRawS16(const std::string& path, const std::vector<int16_t>& samples, std::string* error);
bool ReadBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace camtalk_tools
