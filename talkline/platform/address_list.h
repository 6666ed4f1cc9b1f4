// The resolved address list behind sockglue::AddressList, shared by the
// POSIX and the Winsock glue (both have getaddrinfo).
#pragma once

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

}  // namespace sockglue
}  // namespace talkline
