// [HOST:]PORT as camsim's listening options take it: HOST an IPv4 address,
// a name, or an IPv6 address in brackets ("[::1]:8080"); 127.0.0.1 when it
// is left out; port 0 lets the system choose.
#pragma once

#include <string>

namespace camsim {

struct ListenAddress {
  std::string host = "127.0.0.1";  // without brackets
  int port = 0;
};

// False with a message in *error for text that is not [HOST:]PORT, PORT 0..65535.
bool ParseListenAddress(const std::string& text, ListenAddress* out, std::string* error);

// HOST:PORT for messages, IPv6 hosts in brackets.
std::string FormatAddress(const std::string& host, int port);

// The port a bound socket listens on (IPv4 or IPv6), for port 0.
int BoundPort(int fd);

}  // namespace camsim
