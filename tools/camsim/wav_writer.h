// A mono 16-bit PCM WAV file written while audio arrives. After every
// append the RIFF and data sizes are rewritten, so the file is a valid WAV
// of everything received so far at any moment.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace camsim {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Creates (or truncates) path with an empty data chunk; false with a
  // message in *error.
  bool Open(const std::string& path, int sampleRate, std::string* error);
  // Appends samples and updates the sizes; false with a message on a write error.
  bool Append(const int16_t* samples, size_t count, std::string* error);
  void Close();

  uint64_t Samples() const { return samples_; }
  bool IsOpen() const { return file_ != nullptr; }

 private:
  bool WriteSizes();
  std::FILE* file_ = nullptr;
  std::string path_;
  uint64_t samples_ = 0;
};

}  // namespace camsim
