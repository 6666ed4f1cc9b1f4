// HOST:PORT as talkline-talk takes it: a name, an IPv4 address, or an IPv6
// address in brackets ("[::1]:8080"), with a scope where it needs one
// ("[fe80::1%eth0]:5004", "[fe80::1%2]:5004").
#pragma once

#include <string>

namespace talkline_talk {

struct HostPort {
  std::string host;  // without brackets
  int port = 0;
  bool ipv6 = false;  // the host was given in brackets
};

// False with a message in *error for text that is not HOST:PORT with a port 1..65535.
bool ParseHostPort(const std::string& text, HostPort* out, std::string* error);

// True for an IPv6 address, with an optional scope after '%' (an interface
// name of this machine or an index); false with a message otherwise.
bool CheckIpv6Host(const std::string& host, std::string* error);

// True when host is a dotted IPv4 address.
bool IsIpv4Literal(const std::string& host);

}  // namespace talkline_talk
