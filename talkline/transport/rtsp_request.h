// The text of one RTSP request: the request line, CSeq, and the header
// lines a request of the talk carries, in a fixed order.
#pragma once

#include <string>

namespace talkline {

// The backchannel requirement of the ONVIF streaming profile.
constexpr char kBackchannelRequire[] = "www.onvif.org/ver20/backchannel";
constexpr char kRtspUserAgent[] = "talkline";

struct RtspRequest {
  std::string method;         // "OPTIONS", "DESCRIBE", ...
  std::string url;            // the Request-URI
  long cseq = 0;
  std::string authorization;  // each of these is left out when empty
  std::string session;
  std::string require;
  std::string accept;
  std::string transport;
};

// "METHOD URL RTSP/1.0", then CSeq, Authorization, Session, Require,
// Accept, Transport, User-Agent, then the blank line. False (and *text
// empty) when a field would break the request's lines: a CR or LF
// anywhere, a space in the method or URL, or an empty method or URL.
bool BuildRtspRequest(const RtspRequest& request, std::string* text);

}  // namespace talkline
