/*
 * Receives test datagrams directly through POSIX calls on one IPv6 socket that also takes IPv4.
 * The constructor binds it to a free port, and Receive waits with poll before reading.
 */
#include "udp_receiver_posix.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

namespace talkline_test {

UdpReceiver::UdpReceiver() {
  fd_ = ::socket(AF_INET6, SOCK_DGRAM, 0);
  // Turned off before bind, so that IPv4 senders reach this socket too.
  int off = 0;
  ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  // Asks for 4 MiB, so bursts can queue between Receive calls; the system may grant less.
  int big = 1 << 22;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_any;
  ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin6_port);
}

UdpReceiver::~UdpReceiver() { ::close(fd_); }

bool UdpReceiver::Receive(std::vector<uint8_t>* out, int timeoutMs, bool* fromV6) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  out->resize(70000);
  sockaddr_in6 from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(fd_, out->data(), out->size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return false;
  out->resize(static_cast<size_t>(n));
  if (fromV6) *fromV6 = !IN6_IS_ADDR_V4MAPPED(&from.sin6_addr);
  return true;
}

}  // namespace talkline_test
