#include "talkline/transport/rtsp_url.h"

#include <cstring>

namespace talkline {
namespace {

// The prefix must be given in lower case, since only the text is folded.
bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (length < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The '%' lets an escaped name through; the escape is not decoded here.
bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '%';
}

// The dot is there for an IPv4 tail, as in ::ffff:1.2.3.4.
bool IsIpv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

}  // namespace

std::string RtspUrl::HostPort() const {
  std::string s = ipv6 ? "[" + host + "]" : host;
  return s + ":" + std::to_string(port);
}

RtspUrlError ParseRtspUrl(const char* text, RtspUrl* url) {
  *url = RtspUrl();
  if (!text || !*text) return RtspUrlError::Missing;
  // Looking one byte past the limit tells a URL of exactly 1023 bytes from a longer one without
  // scanning all of a very long text.
  size_t length = strnlen(text, kRtspUrlMaxLength + 1);
  if (length > kRtspUrlMaxLength) return RtspUrlError::TooLong;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c >= 0x7f) return RtspUrlError::Characters;
  }
  if (!StartsWithNoCase(text, length, "rtsp://")) return RtspUrlError::Scheme;

  const std::string all(text, length);
  size_t at = std::strlen("rtsp://");
  // The authority ends at the first of these three, so an '@' or ':' later in the path or query is
  // not mistaken for a login or a port.
  size_t pathAt = all.find_first_of("/?#", at);
  if (pathAt == std::string::npos) pathAt = all.size();
  const std::string authority = all.substr(at, pathAt - at);
  if (authority.find('@') != std::string::npos) return RtspUrlError::UserInfo;

  RtspUrl u;
  u.text = all;
  size_t portAt = std::string::npos;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    // A ']' at index 1 means empty brackets, "[]".
    if (close == std::string::npos || close == 1) return RtspUrlError::Host;
    u.host = authority.substr(1, close - 1);
    // A zone after '%' (written "%25" in a URL, RFC 6874, or bare).
    size_t zoneAt = u.host.find('%');
    const std::string address = u.host.substr(0, zoneAt);
    for (char c : address) {
      if (!IsIpv6Char(c)) return RtspUrlError::Host;
    }
    if (address.find(':') == std::string::npos) return RtspUrlError::Host;
    if (zoneAt != std::string::npos) {
      std::string zone = u.host.substr(zoneAt + 1);
      // "%25eth0" and "%eth0" both end as "eth0". A zone that is just "25" stays whole, because
      // the escape is dropped only when something follows it.
      if (zone.size() > 2 && zone.compare(0, 2, "25") == 0) zone = zone.substr(2);
      if (zone.empty()) return RtspUrlError::Host;
      for (char c : zone) {
        if (!IsHostChar(c) || c == '%') return RtspUrlError::Host;
      }
      u.host = address + "%" + zone;
    }
    u.ipv6 = true;
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return RtspUrlError::Host;
      portAt = close + 2;
    }
  } else {
    // The split is at the first colon, so an IPv6 address without brackets fails: "fe80::1" leaves
    // ":1" as the port, which is not a number.
    size_t colon = authority.find(':');
    u.host = authority.substr(0, colon);
    if (u.host.empty()) return RtspUrlError::Host;
    for (char c : u.host) {
      if (!IsHostChar(c)) return RtspUrlError::Host;
    }
    if (colon != std::string::npos) portAt = colon + 1;
  }
  if (portAt != std::string::npos) {
    const std::string digits = authority.substr(portAt);
    // A colon with nothing after it is an error and does not fall back to 554. Five digits bound
    // value to 99999 before the range test.
    if (digits.empty() || digits.size() > 5) return RtspUrlError::Port;
    unsigned long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return RtspUrlError::Port;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value < 1 || value > 65535) return RtspUrlError::Port;
    u.port = static_cast<uint16_t>(value);
  }
  u.path = pathAt < all.size() ? all.substr(pathAt) : "/";
  if (u.path[0] != '/') u.path = "/" + u.path;
  *url = std::move(u);
  return RtspUrlError::None;
}

const char* RtspUrlErrorText(RtspUrlError error) {
  switch (error) {
    case RtspUrlError::None: return "the URL is fine";
    case RtspUrlError::Missing: return "no URL given";
    case RtspUrlError::TooLong: return "the URL is longer than 1023 bytes";
    case RtspUrlError::Scheme: return "the URL does not start with rtsp://";
    case RtspUrlError::Characters: return "the URL holds a space, a control character or a non-ASCII byte";
    case RtspUrlError::UserInfo: return "the URL holds a user name or password: give them separately";
    case RtspUrlError::Host: return "the URL names no usable host (an IPv6 address goes in brackets)";
    case RtspUrlError::Port: return "the URL's port is not a number from 1 to 65535";
  }
  return "the URL is not usable";
}

}  // namespace talkline
