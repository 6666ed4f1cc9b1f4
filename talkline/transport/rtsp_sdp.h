// The parts of a session description (RFC 4566) that the RTSP talk reads:
// each media line with its formats, their rtpmap names and rates, its
// direction and its control URL. Any text gives a result; sizes are bounded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace talkline {

constexpr size_t kSdpMediaMax = 32;
constexpr size_t kSdpFormatsMax = 32;

struct SdpRtpMap {
  int payloadType = -1;
  std::string encoding;  // as written: "PCMU", "G726-32"
  long clockRate = 0;
  int channels = 1;
};

struct SdpMedia {
  std::string type;   // "audio", "video", ...
  std::string proto;  // "RTP/AVP"
  std::vector<int> formats;  // payload types in the line's order
  std::vector<SdpRtpMap> rtpmaps;
  std::string direction;  // "sendonly", "recvonly", "sendrecv", "inactive" or "" (none given)
  std::string control;    // a=control, or ""

  const SdpRtpMap* RtpMap(int payloadType) const;
};

struct SdpSession {
  std::string direction;  // session-level direction, or ""
  std::string control;    // session-level a=control, or ""
  bool hasControl = false;
  std::vector<SdpMedia> media;
};

// False when the text holds no "v=0" line or no line at all; media beyond
// the bounds are left out.
bool ParseSdp(const std::string& text, SdpSession* session);

}  // namespace talkline
