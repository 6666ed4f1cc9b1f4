// An rtsp:// URL as the RTSP talk takes it: the camera's host (a name, a
// dotted IPv4 address or an IPv6 address in brackets), its port (554 when
// none is given) and the path the requests name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talkline {

// A longer URL is refused rather than cut: a cut URL would name another
// resource on the camera.
constexpr size_t kRtspUrlMaxLength = 1023;
constexpr uint16_t kRtspDefaultPort = 554;

enum class RtspUrlError {
  None,
  Missing,     // no text, or an empty one
  TooLong,     // more than kRtspUrlMaxLength bytes
  Scheme,      // not rtsp://
  Characters,  // a control byte, a space or a byte above 127
  UserInfo,    // user:password@ in the URL: credentials go separately
  Host,        // no host, or a bracket left open
  Port,        // not a number from 1 to 65535
};

struct RtspUrl {
  std::string text;  // the URL as given: what the requests name
  std::string host;  // without brackets; an IPv6 zone as "fe80::1%eth0"
  bool ipv6 = false; // the host was written in brackets
  uint16_t port = kRtspDefaultPort;
  std::string path;  // from the first '/' on (query included); "/" when absent

  // "host:port", an IPv6 host in brackets, for notices.
  std::string HostPort() const;
};

// Reads text (up to its zero byte). On failure *url is left empty and the
// error says why.
RtspUrlError ParseRtspUrl(const char* text, RtspUrl* url);

// A line a user can act on for an error ("the URL is longer than 1023 bytes").
const char* RtspUrlErrorText(RtspUrlError error);

}  // namespace talkline
