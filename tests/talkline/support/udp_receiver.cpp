/*
 * Receives datagrams through the loopback helpers, holding one socket from constructor to
 * destructor.
 */
#include "tests/talkline/support/udp_receiver.h"

namespace talkline_test {

UdpReceiver::UdpReceiver() { socket_ = loopback::OpenDualStackUdp(&port_); }

UdpReceiver::~UdpReceiver() { loopback::Close(socket_); }

bool UdpReceiver::Receive(std::vector<uint8_t>* out, int timeoutMs, bool* fromV6) {
  if (socket_ == loopback::kNoSocket || !loopback::WaitReadable(socket_, timeoutMs)) return false;
  // Larger than the biggest UDP payload, so no datagram is cut; the vector is then shrunk to the
  // size received.
  out->resize(70000);
  const long n = loopback::RecvFrom(socket_, out->data(), out->size(), fromV6);
  if (n < 0) return false;
  out->resize(static_cast<size_t>(n));
  return true;
}

}  // namespace talkline_test
