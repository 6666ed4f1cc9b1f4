// Winsock behind the tests' loopback sockets. The library is started once,
// on the first socket, and stays started until the process exits.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

#include "tests/talkline/support/loopback_socket.h"

namespace talkline_test {
namespace loopback {
namespace {

SOCKET Sock(Handle s) { return static_cast<SOCKET>(s); }

// Turns Winsock's failure value into kNoSocket, so callers test one value on every platform.
Handle Wrap(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Handle>(s); }

// Winsock takes lengths as int. A longer request is cut to INT_MAX rather than turning negative,
// and the caller sees the shorter count in the return value.
int Clamp(size_t length) { return length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length); }

void Started() {
  // The initializer of a function-local static runs once, even when several threads get here
  // together; the later ones wait until it is done.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// Closes a socket that was opened but could not be set up, and gives the caller's return value in
// one step.
Handle Fail(SOCKET s) {
  closesocket(s);
  return kNoSocket;
}

}  // namespace

Handle OpenDualStackUdp(uint16_t* port) {
  // Has to precede the first socket call, which fails while Winsock is not started.
  Started();
  const SOCKET s = ::socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return kNoSocket;
  // Windows has this option on by default, so without the call IPv4 senders would be shut out.
  DWORD off = 0;
  ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off), sizeof off);
  int big = 1 << 22;
  ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&big), sizeof big);
  // Port zero lets bind choose; getsockname then fills in the number that goes to *port.
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_any;
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return Fail(s);
  }
  *port = ntohs(a.sin6_port);
  return Wrap(s);
}

Handle OpenTcpListener(uint16_t* port) {
  Started();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  // The conditions run left to right and stop at the first failure, so *port is written only for a
  // socket that really listens.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return Fail(s);
  }
  *port = ntohs(a.sin_port);
  return Wrap(s);
}

Handle Accept(Handle listener) { return Wrap(::accept(Sock(listener), nullptr, nullptr)); }

bool WaitReadable(Handle s, int timeoutMs) {
  // The set is built anew on each call, because select overwrites it with its result.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(Sock(s), &readable);
  // Splits the milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs.
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument. Zero (timeout) and a negative result (error) both give
  // false.
  return ::select(0, &readable, nullptr, nullptr, &wait) > 0;
}

long Recv(Handle s, void* buffer, size_t length) {
  return ::recv(Sock(s), static_cast<char*>(buffer), Clamp(length), 0);
}

long Send(Handle s, const void* data, size_t length) {
  return ::send(Sock(s), static_cast<const char*>(data), Clamp(length), 0);
}

// A datagram larger than the buffer makes Winsock report an error, so n is negative and *fromV6
// stays unset.
long RecvFrom(Handle s, void* buffer, size_t length, bool* fromV6) {
  sockaddr_in6 from{};
  int len = sizeof from;
  const long n = ::recvfrom(Sock(s), static_cast<char*>(buffer), Clamp(length), 0,
                            reinterpret_cast<sockaddr*>(&from), &len);
  if (n >= 0 && fromV6) *fromV6 = !IN6_IS_ADDR_V4MAPPED(&from.sin6_addr);
  return n;
}

void Close(Handle s) {
  // The check keeps kNoSocket from reaching closesocket.
  if (s != kNoSocket) closesocket(Sock(s));
}

}  // namespace loopback
}  // namespace talkline_test
