#include "tools/talkline-talk/host_port.h"

#include <arpa/inet.h>

#include <cctype>

namespace talkline_talk {

bool ParseHostPort(const std::string& text, HostPort* out, std::string* error) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *error = "'" + text + "' is not [IPV6]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    in6_addr a;
    if (inet_pton(AF_INET6, host.c_str(), &a) != 1) {
      *error = "'" + host + "' is not an IPv6 address";
      return false;
    }
    out->ipv6 = true;
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
      *error = "'" + text + "' has no :PORT";
      return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) {
      *error = "an IPv6 address goes in brackets: [" + host + "]:" + port;
      return false;
    }
    out->ipv6 = false;
  }
  if (host.empty()) {
    *error = "'" + text + "' has no host";
    return false;
  }
  if (port.empty() || port.size() > 5) {
    *error = "'" + port + "' is not a port (1 to 65535)";
    return false;
  }
  int value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      *error = "'" + port + "' is not a port (1 to 65535)";
      return false;
    }
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) {
    *error = "'" + port + "' is not a port (1 to 65535)";
    return false;
  }
  out->host = host;
  out->port = value;
  return true;
}

bool IsIpv4Literal(const std::string& host) {
  in_addr a;
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

}  // namespace talkline_talk
