/*
 * Writes the Transport values that a SETUP request offers and reads the one the camera answers
 * with. The reader cuts the first transport at its semicolons, takes the leading part as the
 * protocol and the rest as parameters in whatever order they come. It collects them in a local
 * struct and copies that out only after the final check, so a refusal leaves the caller with the
 * defaults.
 */
#include "talkline/transport/rtsp_transport.h"

#include "talkline/transport/rtsp_message.h"

namespace talkline {
namespace {

// "A-B" or "A": false unless each is a number from 0 to max.
bool ParseRange(const std::string& s, long max, int* a, int* b) {
  size_t dash = s.find('-');
  const std::string first = s.substr(0, dash);
  const std::string second = dash == std::string::npos ? "" : s.substr(dash + 1);
  auto number = [max](const std::string& t, int* out) {
    // Five digits cover both ceilings in use, 255 and 65535, and keep v at 99999 or less.
    if (t.empty() || t.size() > 5) return false;
    long v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > max) return false;
    *out = static_cast<int>(v);
    return true;
  };
  if (!number(first, a)) return false;
  // A lone number stands for a pair: "4" gives 4 and 5. At the ceiling there is no next number, so
  // "255" with max 255 gives 255 twice.
  if (dash == std::string::npos) {
    *b = *a + 1 <= max ? *a + 1 : *a;
    return true;
  }
  return number(second, b);
}

}  // namespace

std::string InterleavedTransport(int rtpChannel) {
  return "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(rtpChannel) + "-" + std::to_string(rtpChannel + 1);
}

std::string UdpTransport(uint16_t rtpPort) {
  return "RTP/AVP;unicast;client_port=" + std::to_string(rtpPort) + "-" + std::to_string(rtpPort + 1);
}

bool ParseRtspTransport(const std::string& value, RtspTransport* transport) {
  *transport = RtspTransport();
  std::string first = value.substr(0, value.find(','));
  RtspTransport t;
  size_t p = 0;
  bool firstPart = true;
  while (p <= first.size()) {
    size_t semi = first.find(';', p);
    if (semi == std::string::npos) semi = first.size();
    std::string part = first.substr(p, semi - p);
    p = semi + 1;
    size_t a = 0, b = part.size();
    while (a < b && (part[a] == ' ' || part[a] == '\t')) ++a;
    while (b > a && (part[b - 1] == ' ' || part[b - 1] == '\t')) --b;
    part = part.substr(a, b - a);
    if (firstPart) {
      firstPart = false;
      if (SameNameNoCase(part, "RTP/AVP/TCP")) {
        t.tcp = true;
      } else if (!SameNameNoCase(part, "RTP/AVP") && !SameNameNoCase(part, "RTP/AVP/UDP")) {
        return false;
      }
      continue;
    }
    size_t eq = part.find('=');
    const std::string name = part.substr(0, eq);
    const std::string arg = eq == std::string::npos ? "" : part.substr(eq + 1);
    if (SameNameNoCase(name, "interleaved")) {
      // A malformed range refuses the whole value, even when the parameter belongs to the other
      // kind of transport.
      if (!ParseRange(arg, 255, &t.rtpChannel, &t.rtcpChannel)) return false;
    } else if (SameNameNoCase(name, "server_port")) {
      if (!ParseRange(arg, 65535, &t.serverRtpPort, &t.serverRtcpPort)) return false;
    } else if (SameNameNoCase(name, "source")) {
      t.source = arg;
    } else if (SameNameNoCase(name, "ssrc")) {
      t.ssrc = arg;
    }
  }
  // Channel 0 is valid, so the interleaved test is for the -1 default; port 0 cannot be sent to,
  // so UDP needs a port above 0.
  if (t.tcp ? t.rtpChannel < 0 : t.serverRtpPort <= 0) return false;
  *transport = t;
  return true;
}

}  // namespace talkline
