// Media helpers for the end-to-end tests, through the FFmpeg command-line
// tools: generated clips, probes of written files, single decoded frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// Runs ffmpeg with the given arguments (after -y -v error); true on success.
bool Ffmpeg(const std::vector<std::string>& args, std::string* err = nullptr);

struct Probe {
  bool ok = false;
  std::string codec;
  int width = 0;
  int height = 0;
  long frames = 0;  // counted by decoding
};

// Decodes the first video stream of path to count its frames.
Probe ProbeVideo(const std::string& path);

// The frame shown at `seconds` of a video or a picture, as RGB24 (empty on failure).
std::vector<uint8_t> FrameAt(const std::string& path, double seconds, int width, int height);

}  // namespace e2e
