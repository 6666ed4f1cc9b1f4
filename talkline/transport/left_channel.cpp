/*
 * Decodes the first two bytes of each four-byte frame, low byte first, and either keeps the linear
 * sample or looks up its G.711 code.
 */
#include "talkline/transport/left_channel.h"

#include "talkline/codec/g711.h"

namespace talkline {
namespace {

inline int16_t LeftSample(const uint8_t* stereo, size_t frame) {
  return static_cast<int16_t>(static_cast<uint16_t>(stereo[4 * frame] | (stereo[4 * frame + 1] << 8)));
}

}  // namespace

void LeftChannel(const uint8_t* stereo, size_t frames, int16_t* out) {
  for (size_t f = 0; f < frames; ++f) out[f] = LeftSample(stereo, f);
}

void LeftChannelToG711(const uint8_t* stereo, size_t frames, bool aLaw, uint8_t* out) {
  const uint8_t* table = aLaw ? kALawByInput.code : kMuLawByInput.code;
  // The unsigned cast keeps negative samples inside the table: -1 reads entry 65535.
  for (size_t f = 0; f < frames; ++f) out[f] = table[static_cast<uint16_t>(LeftSample(stereo, f))];
}

}  // namespace talkline
