// The camera's backchannel in its description, and the codec the talk
// sends on it: the audio media the camera receives on (a=sendonly in its
// own description), and of their formats, in the camera's order, the first
// one this library encodes at 8000 Hz.
#pragma once

#include <cstddef>
#include <string>

#include "talkline/transport/rtsp_sdp.h"

namespace talkline {

enum class RtspCodec { MuLaw, ALaw, G726 };

struct BackchannelFormat {
  size_t media = 0;      // index into SdpSession::media
  int payloadType = -1;  // as the camera's m= line gives it
  RtspCodec codec = RtspCodec::MuLaw;
  int g726Bits = 0;      // G.726: code word size, 2 to 5 (16 to 40 kbit/s)
  bool aal2 = false;     // G.726 in the AAL2 packing instead of RFC 3551's
  std::string name;      // "PCMU/8000", "G726-32/8000", as the camera wrote it
};

enum class BackchannelChoice {
  Chosen,
  NoBackchannel,  // no audio media the camera receives on
  NoCodec,        // backchannel media, but no format this library sends
};

// `offered` receives, for NoCodec, what the camera offered ("G722/8000,
// opus/48000/2"), in its order.
BackchannelChoice ChooseBackchannel(const SdpSession& session, BackchannelFormat* format, std::string* offered);

// The encoding names this library sends: "PCMU", "PCMA", "G726-16" to
// "G726-40" and "AAL2-G726-16" to "AAL2-G726-40" (any case). False for others.
bool BackchannelCodecByName(const std::string& encoding, BackchannelFormat* format);

}  // namespace talkline
