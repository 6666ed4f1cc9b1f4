// BSD sockets behind the tests' loopback sockets. Every descriptor is
// close-on-exec, so that tools the tests start never hold a port open.
#include "tests/talkline/support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talkline_test {
namespace loopback {
namespace {

int Fd(Handle s) { return static_cast<int>(s); }

}  // namespace

// Writes *port only on success; on failure the descriptor is closed and kNoSocket returned.
Handle OpenDualStackUdp(uint16_t* port) {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  // Turned off explicitly because the default is a system setting; with it on, IPv4 senders could
  // not reach this socket.
  int off = 0;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  // Asks for 4 MiB (1 << 22 = 4194304 bytes), so bursts can queue until the test reads them. The
  // kernel may grant less, and the result is not needed to go on.
  int big = 1 << 22;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  // Port zero makes bind choose a free port, which getsockname then writes back into a.
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_any;
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  *port = ntohs(a.sin6_port);
  return fd;
}

Handle OpenTcpListener(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The order matters: bind fixes the address, listen opens it to clients, and getsockname reports
  // the port chosen.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return kNoSocket;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

Handle Accept(Handle listener) {
  const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : fd;
}

// A peer's hang-up also counts as readable, and the next Recv then returns 0. A timeout and a poll
// error both give false.
bool WaitReadable(Handle s, int timeoutMs) {
  pollfd p{Fd(s), POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0;
}

long Recv(Handle s, void* buffer, size_t length) { return ::recv(Fd(s), buffer, length, 0); }

// May send fewer bytes than length; the return value tells how many.
long Send(Handle s, const void* data, size_t length) { return ::send(Fd(s), data, length, MSG_NOSIGNAL); }

long RecvFrom(Handle s, void* buffer, size_t length, bool* fromV6) {
  sockaddr_in6 from{};
  socklen_t len = sizeof from;
  const long n = ::recvfrom(Fd(s), buffer, length, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n >= 0 && fromV6) *fromV6 = !IN6_IS_ADDR_V4MAPPED(&from.sin6_addr);
  return n;
}

void Close(Handle s) {
  // Accepts kNoSocket, so a handle from a failed open can be passed here.
  if (s != kNoSocket) ::close(Fd(s));
}

}  // namespace loopback
}  // namespace talkline_test
