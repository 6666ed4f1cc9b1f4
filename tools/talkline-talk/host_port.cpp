/*
 * Splits HOST:PORT text and checks both halves. A leading bracket selects the IPv6 form, whose
 * address and scope go through CheckIpv6Host; anything else is split at its last colon. The port
 * checks are shared by both forms. Names are not looked up here.
 */
#include "tools/talkline-talk/host_port.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cctype>

namespace talkline_talk {

bool CheckIpv6Host(const std::string& host, std::string* error) {
  // An address with a scope ("fe80::1%eth0", "fe80::1%2"), as getaddrinfo
  // reads it: the scope is an interface name or its index.
  const size_t percent = host.find('%');
  // inet_pton takes no scope, so it is cut off first; without a "%" the whole host is copied.
  const std::string address = host.substr(0, percent);
  in6_addr a;
  if (inet_pton(AF_INET6, address.c_str(), &a) != 1) {
    *error = "'" + address + "' is not an IPv6 address";
    return false;
  }
  if (percent == std::string::npos) return true;
  const std::string scope = host.substr(percent + 1);
  if (scope.empty()) {
    *error = "'" + host + "' has an empty scope after %";
    return false;
  }
  // Ten digits are enough for the largest 32-bit index, 4294967295. A numeric scope is accepted
  // without checking that such an interface exists.
  bool digits = scope.size() <= 10;
  for (char c : scope) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) return true;
  // IF_NAMESIZE counts the terminating zero, so a name must be shorter than it.
  if (scope.size() >= IF_NAMESIZE || if_nametoindex(scope.c_str()) == 0) {
    *error = "'" + scope + "' in '" + host + "' is no network interface of this machine";
    return false;
  }
  return true;
}

// The host and port are stored only on success, but the ipv6 flag may already have changed when
// this returns false.
bool ParseHostPort(const std::string& text, HostPort* out, std::string* error) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *error = "'" + text + "' is not [IPV6]:PORT";
      return false;
    }
    // In "[::1]:8080" the bracket closes at index 4, so the host is the 3 characters from 1 and
    // the port starts at 6.
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (!CheckIpv6Host(host, error)) return false;
    out->ipv6 = true;
  } else {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
      *error = "'" + text + "' has no :PORT";
      return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // "::1:8080" splits into "::1" and "8080", and the message then suggests "[::1]:8080".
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
  // At most five digits keeps the sum below at 99999 or less, so it cannot overflow.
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

// Needs all four parts: "10.1" is not accepted.
bool IsIpv4Literal(const std::string& host) {
  in_addr a;
  return inet_pton(AF_INET, host.c_str(), &a) == 1;
}

}  // namespace talkline_talk
