/*
 * Expands G.711 bytes to linear samples by bit arithmetic, the buffer loops going code by code.
 */
#include "talkline/codec/g711_decode.h"

namespace talkline {

int16_t MuLawToLinear(uint8_t code) {
  const int u = static_cast<uint8_t>(~code);
  const int exponent = (u >> 4) & 7;
  // The bias 0x84 makes segments meet: code 0x00 gives (252 << 7) - 132, returned as -32124.
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
  return static_cast<int16_t>((u & 0x80) ? -magnitude : magnitude);
}

int16_t ALawToLinear(uint8_t code) {
  const int a = code ^ 0x55;
  const int segment = (a >> 4) & 7;
  int magnitude = (a & 0x0F) << 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    // 0x108 is the leading one plus half a step, so segment 1 starts at 264, after 248.
    magnitude = (magnitude + 0x108) << (segment - 1);
  }
  return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

void DecodeMuLawBuffer(int16_t* out, const uint8_t* in, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = MuLawToLinear(in[i]);
}

void DecodeALawBuffer(int16_t* out, const uint8_t* in, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = ALawToLinear(in[i]);
}

}  // namespace talkline
