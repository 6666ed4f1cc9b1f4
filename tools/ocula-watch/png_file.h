// Writes an RGB24 picture as a PNG file through FFmpeg's PNG encoder.
#pragma once

#include <cstdint>
#include <string>

namespace ocula_watch {

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height, int stride, std::string* error);

}  // namespace ocula_watch
