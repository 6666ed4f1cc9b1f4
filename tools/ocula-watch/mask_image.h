// A camera's motion mask from an image file (PNG, JPEG, PGM... anything
// FFmpeg reads): scaled to the motion picture's size, dark pixels (gray
// level below 128) are ignored, the others watched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ocula_watch {

// *mask gets width x height bytes, 0 = ignore, 1 = watch. False with *error.
bool LoadMaskImage(const std::string& path, int width, int height, std::vector<uint8_t>* mask, std::string* error);

}  // namespace ocula_watch
