// G.711 encoders of one sample, mu-law and A-law (sign-magnitude), and the
// mu-law array conversion behind util_PCM2G711_muLaw.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

uint8_t LinearToMuLaw(int16_t sample);
uint8_t LinearToALaw(int16_t sample);

// out[i] = LinearToMuLaw(in[i]) for i < count.
void EncodeMuLawBuffer(uint8_t* out, const int16_t* in, size_t count);

}  // namespace talkline
