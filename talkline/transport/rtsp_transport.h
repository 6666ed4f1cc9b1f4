// The Transport header of SETUP: what the talk asks for (RTP interleaved
// on the RTSP connection, or RTP over UDP to client ports) and what the
// camera's answer grants.
#pragma once

#include <cstdint>
#include <string>

namespace talkline {

// "RTP/AVP/TCP;unicast;interleaved=R-C"
std::string InterleavedTransport(int rtpChannel);
// "RTP/AVP;unicast;client_port=P-P+1"
std::string UdpTransport(uint16_t rtpPort);

struct RtspTransport {
  bool tcp = false;
  int rtpChannel = -1;      // interleaved: the channels the camera chose
  int rtcpChannel = -1;
  int serverRtpPort = -1;   // UDP: where the camera takes RTP
  int serverRtcpPort = -1;
  std::string source;       // UDP: source=, when the camera names another address
  std::string ssrc;         // as given, or ""
};

// Reads the first transport of the answer's Transport value. False when it
// is no RTP/AVP transport, or a UDP one without server ports, or an
// interleaved one without channels.
bool ParseRtspTransport(const std::string& value, RtspTransport* transport);

}  // namespace talkline
