// Loopback sockets for the peers that the talk tests run in their own
// process (a UDP receiver, a scripted camera), reduced to what those peers
// need. One implementation per platform: loopback_socket_posix.cpp (BSD
// sockets) and loopback_socket_win32.cpp (Winsock, started on first use).
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline_test {
namespace loopback {

// A socket handle; kNoSocket when a call failed.
using Handle = intptr_t;
constexpr Handle kNoSocket = -1;

// A datagram socket on a free port of every local address, IPv6 with IPv4
// mapped in; *port is the port it got.
Handle OpenDualStackUdp(uint16_t* port);

// A stream socket listening on a free port of 127.0.0.1.
Handle OpenTcpListener(uint16_t* port);
Handle Accept(Handle listener);

// True when s is readable within timeoutMs.
bool WaitReadable(Handle s, int timeoutMs);

// The count read or sent; 0 when the peer closed, negative on failure.
// Send never raises a signal on a closed connection.
long Recv(Handle s, void* buffer, size_t length);
long Send(Handle s, const void* data, size_t length);
// One datagram; *fromV6 (when given) tells a native IPv6 sender from an
// IPv4 one, which arrives as a mapped address.
long RecvFrom(Handle s, void* buffer, size_t length, bool* fromV6);

void Close(Handle s);

}  // namespace loopback
}  // namespace talkline_test
