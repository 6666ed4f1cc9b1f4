/*
 * Maps a law's text name to the enum and sends G.711 bytes to the talkline decoder for that law;
 * out needs room for count samples.
 */
#include "tools/camsim/g711_law.h"

#include "talkline/codec/g711_decode.h"

namespace camsim {

bool ParseLaw(const std::string& text, Law* law) {
  if (text == "mulaw") {
    *law = Law::MuLaw;
  } else if (text == "alaw") {
    *law = Law::ALaw;
  } else {
    return false;
  }
  return true;
}

void DecodeG711(Law law, const uint8_t* in, size_t count, int16_t* out) {
  if (law == Law::ALaw) {
    talkline::DecodeALawBuffer(out, in, count);
  } else {
    talkline::DecodeMuLawBuffer(out, in, count);
  }
}

}  // namespace camsim
