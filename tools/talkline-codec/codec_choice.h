// The codecs of a talk as talkline-codec names them, and how a chunk of
// samples turns into bytes and back.
#pragma once

#include <cstddef>
#include <string>

namespace talkline_codec_tool {

enum class Law { MuLaw, ALaw, G726 };

struct CodecChoice {
  Law law = Law::MuLaw;
  int bits = 8;  // bits per sample: 8 for G.711, 2..5 for G.726
  std::string name;
};

// "mulaw", "alaw", "g726-16", "g726-24", "g726-32", "g726-40"; false for any other name.
bool ParseCodec(const std::string& name, CodecChoice* out);

// The file extension that holds this codec's bytes: ".ul", ".al" or ".g726".
const char* CodedExtension(Law law);

extern const char kCodecNames[];  // for messages: "mulaw|alaw|g726-16|..."

}  // namespace talkline_codec_tool
