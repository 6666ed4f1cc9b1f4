/*
 * Maps codec names to a law and a sample width through one table, and a law to its file extension.
 */
#include "tools/talkline-codec/codec_choice.h"

namespace talkline_codec_tool {

const char kCodecNames[] = "mulaw|alaw|g726-16|g726-24|g726-32|g726-40";

bool ParseCodec(const std::string& name, CodecChoice* out) {
  // The G.726 width follows from the bit rate at 8000 samples a second: 32000 / 8000 = 4 bits.
  static const struct {
    const char* name;
    Law law;
    int bits;
  } kCodecs[] = {{"mulaw", Law::MuLaw, 8},  {"alaw", Law::ALaw, 8},    {"g726-16", Law::G726, 2},
                 {"g726-24", Law::G726, 3}, {"g726-32", Law::G726, 4}, {"g726-40", Law::G726, 5}};
  for (const auto& c : kCodecs) {
    if (name == c.name) {
      *out = {c.law, c.bits, c.name};
      return true;
    }
  }
  // An unknown name leaves *out as it was.
  return false;
}

const char* CodedExtension(Law law) {
  switch (law) {
    case Law::MuLaw: return ".ul";
    case Law::ALaw: return ".al";
    case Law::G726: return ".g726";
  }
  return "";
}

}  // namespace talkline_codec_tool
