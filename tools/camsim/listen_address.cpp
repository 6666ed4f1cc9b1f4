/*
 * Splits a [HOST:]PORT option into host and port, and turns an address or a bound socket back into
 * something to print. ParseListenAddress cuts off the host at the bracket or colon, hands the rest
 * to ParsePort, and fills *out only when both have passed.
 */
#include "tools/camsim/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>

namespace camsim {
namespace {

bool ParsePort(const std::string& text, int* port) {
  // Five digits keep value at 99999 or less, so the int cannot overflow; "65536" gets past this
  // test and fails the range check.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  *port = value;
  return true;
}

}  // namespace

bool ParseListenAddress(const std::string& text, ListenAddress* out, std::string* error) {
  ListenAddress result;
  std::string portText = text;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    // In order: no closing bracket, nothing after it ("[::1]"), something other than a colon after
    // it, and an empty host ("[]:80").
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':' || close == 1) {
      *error = "'" + text + "' is not [IPV6]:PORT";
      return false;
    }
    result.host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
      if (text.find(':', colon + 1) != std::string::npos) {
        *error = "an IPv6 address goes in brackets: [ADDRESS]:PORT";
        return false;
      }
      result.host = text.substr(0, colon);
      portText = text.substr(colon + 1);
      if (result.host.empty()) {
        *error = "'" + text + "' has no host before the colon";
        return false;
      }
    }
  }
  if (!ParsePort(portText, &result.port)) {
    *error = "'" + portText + "' is not a port (0 to 65535)";
    return false;
  }
  *out = result;
  return true;
}

std::string FormatAddress(const std::string& host, int port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

int BoundPort(int fd) {
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // 0 stands for an address that could not be read; otherwise the port is turned from network byte
  // order.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0) return 0;
  return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace camsim
