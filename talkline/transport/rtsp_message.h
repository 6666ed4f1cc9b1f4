// One RTSP message from the camera, read from the bytes of its connection:
// an answer (status line, header lines, a body of Content-Length bytes) or
// a request the camera sends on its own. Sizes are bounded, and any bytes
// give a clear result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talkline {

constexpr size_t kRtspHeaderMax = 16384;  // start line and header lines
constexpr size_t kRtspBodyMax = 65536;    // a description is a few hundred bytes
constexpr size_t kRtspHeaderLinesMax = 128;

struct RtspMessage {
  bool isAnswer = false;
  int status = 0;          // answers: 100 to 599
  std::string reason;      // answers: the reason phrase
  std::string method;      // requests from the camera
  std::vector<std::pair<std::string, std::string>> headers;  // name, value (folded lines joined)
  std::string body;

  // The first header of that name (any case), or null.
  const std::string* Header(const char* name) const;
  // Every header of that name, in order (WWW-Authenticate may come twice).
  std::vector<std::string> Headers(const char* name) const;
  // The CSeq value, or -1 when it is missing or no number.
  long CSeq() const;
};

enum class RtspParse {
  Complete,  // *message filled, *consumed bytes used
  NeedMore,  // the message is not whole yet
  Bad,       // not an RTSP message, or over a bound
};

// Reads one message from the start of data. Lines end in CR LF or LF.
RtspParse ParseRtspMessage(const uint8_t* data, size_t size, RtspMessage* message, size_t* consumed);

// Case-insensitive comparison of ASCII names.
bool SameNameNoCase(const std::string& a, const char* b);

}  // namespace talkline
