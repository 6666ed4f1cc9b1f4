// The session description (RFC 4566) of a standard RTP talk, as a receiver
// opens it: where the datagrams go and how their payload is coded.
#pragma once

#include <cstdint>
#include <string>

#include "tools/talkline-talk/talk_options.h"

namespace talkline_talk {

struct SdpSession {
  std::string destination;  // numeric address the datagrams go to
  bool ipv6 = false;
  int port = 0;
  std::string origin;       // numeric address of this machine toward it
  uint64_t sessionId = 0;
  int payloadType = 0;
  std::string encoding;     // "PCMU/8000", "PCMA/8000", "G726-32/8000", ...
};

// The payload type and rtpmap encoding of the talk's codec, as the library
// sends them in its standard RTP mode.
void RtpPayloadOf(int codec, int codecOption, int* payloadType, std::string* encoding);

// Fills *session for the talk of options: the destination resolved as the
// library resolves it (first address), this machine's address toward it.
bool DescribeRtpTalk(const TalkOptions& options, SdpSession* session, std::string* error);

// The text: v, o, s, c, t, one m=audio line, rtpmap, ptime 20 and sendonly.
std::string SdpText(const SdpSession& session);

// Writes text to path ("-": standard output).
bool WriteSdpFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace talkline_talk
