// G.711 encoders of one sample, mu-law and A-law (sign-magnitude), and the
// mu-law array conversion behind util_PCM2G711_muLaw.
//
// Each law is one constant table holding the code of every 16-bit input,
// indexed by the sample's bits read as unsigned: the sign, the magnitude of
// -32768 and the small-magnitude rule are all folded into the table, so one
// sample costs one load. The tables are built at compile time from the
// segment rules (g711.cpp) and live in read-only data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

struct alignas(64) G711CodeTable {
  uint8_t code[65536];
};

extern const G711CodeTable kMuLawByInput;
extern const G711CodeTable kALawByInput;

inline uint8_t LinearToMuLaw(int16_t sample) { return kMuLawByInput.code[static_cast<uint16_t>(sample)]; }
inline uint8_t LinearToALaw(int16_t sample) { return kALawByInput.code[static_cast<uint16_t>(sample)]; }

// out[i] = LinearToMuLaw(in[i]) for i < count.
void EncodeMuLawBuffer(uint8_t* out, const int16_t* in, size_t count);

}  // namespace talkline
