// G.711 by table: the code of every 16-bit input is precomputed from the
// segment rules once, so encoding is one look-up per sample.
#include "talkline/codec/g711.h"

#include <array>

namespace talkline {
namespace {

int HighestBit(uint32_t v) {
  int bit = -1;
  while (v) {
    ++bit;
    v >>= 1;
  }
  return bit;
}

// Non-negative mu-law code of magnitude m (bias 132, clip 32635).
uint8_t MuLawOfMagnitude(uint32_t m) {
  uint32_t p = m + 132;
  if (p > 32635) p = 32635;
  int s = p <= 0xFF ? 0 : HighestBit(p) - 7;
  uint32_t value = (static_cast<uint32_t>(s) << 4) | ((p >> (s + 3)) & 0x0F);
  return static_cast<uint8_t>(value ^ 0xFF);
}

// Non-negative A-law code of magnitude m.
uint8_t ALawOfMagnitude(uint32_t m) {
  uint32_t v = m >> 4;
  if (v > 2047) v = 2047;
  uint32_t value;
  if (v < 16) {
    value = v;
  } else {
    int s = HighestBit(v) - 3;
    value = (static_cast<uint32_t>(s) << 4) | ((v >> (s - 1)) & 0x0F);
  }
  return static_cast<uint8_t>(value ^ 0xD5);
}

// Code of every input, indexed by the sample's 16 bits as unsigned.
struct Tables {
  std::array<uint8_t, 65536> muLaw;
  std::array<uint8_t, 65536> aLaw;
  Tables() {
    for (uint32_t u = 0; u < 65536; ++u) {
      int32_t x = static_cast<int16_t>(static_cast<uint16_t>(u));
      uint32_t m = x < 0 ? static_cast<uint32_t>(-x) : static_cast<uint32_t>(x);
      uint8_t sign = x < 0 ? 0x7F : 0xFF;
      muLaw[u] = static_cast<uint8_t>((m < 4 ? 0xFF : MuLawOfMagnitude(m)) & sign);
      aLaw[u] = static_cast<uint8_t>(ALawOfMagnitude(m) & sign);
    }
  }
};

const Tables& G711Tables() {
  static const Tables tables;
  return tables;
}

}  // namespace

uint8_t LinearToMuLaw(int16_t sample) { return G711Tables().muLaw[static_cast<uint16_t>(sample)]; }

uint8_t LinearToALaw(int16_t sample) { return G711Tables().aLaw[static_cast<uint16_t>(sample)]; }

void EncodeMuLawBuffer(uint8_t* out, const int16_t* in, size_t count) {
  const uint8_t* table = G711Tables().muLaw.data();
  for (size_t i = 0; i < count; ++i) out[i] = table[static_cast<uint16_t>(in[i])];
}

}  // namespace talkline
