// The resolved address list behind sockglue::AddressList, shared by the
// POSIX and the Winsock glue (both have getaddrinfo).
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

namespace talkline {
namespace sockglue {

struct AddressList {
  addrinfo* info = nullptr;
};

// The port as the decimal text getaddrinfo takes.
struct PortText {
  char text[8];
};
PortText PortAsText(uint16_t port);

// A numeric address (IPv4, IPv6, an IPv6 scope by name or index) read
// without any query: 0 with *info set, else the resolver's code.
int ResolveNumeric(const char* host, const char* portText, addrinfo** info);

// Wraps a resolver result (never null) in a list the glue hands out.
AddressList* ListOf(addrinfo* info);

}  // namespace sockglue
}  // namespace talkline
