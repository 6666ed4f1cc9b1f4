// The socket operations of the talk transports, with the contracts their
// callers rely on: IPv4 stream sockets with a 32 ms send time-out for the
// HTTP talk, datagram sockets of a resolved family for the UDP talk, a 50 ms
// readiness poll and one-byte receives for the camera's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "talkline/platform/socket_glue.h"

namespace talkline {

// A socket handle; `open` is false for "no socket". Result codes (0, -1)
// travel beside it, never in it.
using SocketHandle = sockglue::NativeSocket;

constexpr uint32_t kTcpSendTimeoutMs = 32;
constexpr uint32_t kUdpSendTimeoutMs = 32000;
// The camera's answer is read byte by byte with a blocking receive; a camera
// that stops in the middle of it ends the read after this long instead of
// holding the sender thread (and the stop call) for ever.
constexpr uint32_t kTcpAnswerTimeoutMs = 5000;
constexpr long kReadPollUs = 50000;

// Socket library start-up and clean-up, once per sender thread.
void SocketStartup();
void SocketCleanup();

int LastSocketError();
bool IsSocketTimeout(int code);
std::string SocketErrorText(int code);

// IPv4 stream socket, protocol 0 (no handle when it fails).
SocketHandle OpenTcpSocket();
// Stream socket of a resolved family (ResolvedAddress::Family).
SocketHandle OpenStreamSocket(int family);
// Binds s (of family) to port (0: one the system picks): the port, or -1.
int BindLocalPort(SocketHandle s, int family, uint16_t port);
// Datagram UDP socket of the given family (from ResolvedAddress::Family).
SocketHandle OpenUdpSocket(int family);

// SO_SNDTIMEO / SO_RCVTIMEO in milliseconds: 0 on success, -1 on failure.
int SetSendTimeout(SocketHandle s, uint32_t ms);
int SetRecvTimeout(SocketHandle s, uint32_t ms);

// Blocking connect to a dotted IPv4 host text (no name lookup): 0 or -1.
int ConnectTcp(SocketHandle s, const char* host, uint16_t port);

// How long the talk's connect waits for a camera that does not answer.
constexpr uint32_t kTcpConnectTimeoutMs = 10000;

// The connect to a dotted IPv4 host text (no name lookup), bounded by
// timeoutMs and not by the socket's send time-out, given up within about
// 20 ms once keepWaiting returns false: 0 or -1.
int ConnectTcpWithin(SocketHandle s, const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)());

// One send of the whole buffer: the count written (not compared with the
// length) or -1. Never raises SIGPIPE.
long SendBytes(SocketHandle s, const void* data, size_t length);

// Waits at most kReadPollUs for s to become readable: >0 readable.
int PollReadable(SocketHandle s);

// Waits at most timeoutUs (0: does not wait) for s to become readable: >0
// readable, 0 not, -1 error.
int PollReadableWithin(SocketHandle s, long timeoutUs);

// One receive of at most length bytes: the count read, 0 when the peer
// closed, -1 on error.
long RecvSome(SocketHandle s, void* buffer, size_t length);

// One-byte receive: 1 with the byte, 0 when the peer closed, -1 on error
// (LastSocketError tells a time-out, IsSocketTimeout, from the rest).
int RecvOneOrClosed(SocketHandle s, uint8_t* byte);

// Closes s if it holds a socket and leaves it empty.
void CloseSocket(SocketHandle& s);

// How long a host name's look-up may take before the talk gives up on it
// (the system resolver alone may wait 5 s per attempt and server).
constexpr uint32_t kLookupTimeoutMs = 10000;

using LookupEnd = sockglue::LookupEnd;

// The resolved addresses of a host and port (getaddrinfo, the port as
// decimal text, no hints); the first entry is the one used. Frees them when
// destroyed.
class ResolvedAddress {
 public:
  ResolvedAddress() = default;
  ResolvedAddress(const ResolvedAddress&) = delete;
  ResolvedAddress& operator=(const ResolvedAddress&) = delete;
  ~ResolvedAddress();

  // 0 on success, otherwise the resolver's code (the list stays empty). A
  // name's look-up ends after kLookupTimeoutMs at most (then the
  // resolver's "try again" code).
  int Resolve(const char* host, uint16_t port);
  // The look-up bounded by timeoutMs and given up within about 20 ms once
  // keepWaiting returns false (numeric addresses at once, no query).
  // *resolverCode is the resolver's code after Failed, its "try again"
  // code after TimedOut, else 0.
  LookupEnd ResolveWithin(const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)(),
                          int* resolverCode);
  bool Empty() const { return list_ == nullptr; }
  int Family() const;
  std::string Text() const;  // "1.2.3.4:5" or "[::1]:5"; empty when unresolved

  // The bounded connect of ConnectTcpWithin, to the first address: 0 or -1.
  int ConnectWithin(SocketHandle s, uint32_t timeoutMs, bool (*keepWaiting)()) const;

  // One datagram to the first address, flags 0: the count sent or -1.
  long SendTo(SocketHandle s, const void* data, size_t length) const;

 private:
  sockglue::AddressList* list_ = nullptr;
};

}  // namespace talkline
