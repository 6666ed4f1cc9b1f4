// G.711 decoders of one code, mu-law and A-law, back to 16-bit linear
// samples (the middle of each code's quantisation interval).
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

int16_t MuLawToLinear(uint8_t code);
int16_t ALawToLinear(uint8_t code);

// out[i] = MuLawToLinear(in[i]) (or ALawToLinear) for i < count.
void DecodeMuLawBuffer(int16_t* out, const uint8_t* in, size_t count);
void DecodeALawBuffer(int16_t* out, const uint8_t* in, size_t count);

}  // namespace talkline
