// The G.711 law camsim decodes talk bodies with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace camsim {

enum class Law { MuLaw, ALaw };

// "mulaw" or "alaw"; false for anything else.
bool ParseLaw(const std::string& text, Law* law);

void DecodeG711(Law law, const uint8_t* in, size_t count, int16_t* out);

}  // namespace camsim
