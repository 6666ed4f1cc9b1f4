// A dual-stack loopback datagram receiver for the UDP talk tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/talkline/support/loopback_socket.h"

namespace talkline_test {

class UdpReceiver {
 public:
  UdpReceiver();  // binds [::]:0 with IPv4 mapped in
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  uint16_t port() const { return port_; }

  // One datagram within timeoutMs; false when none came. *fromV6 tells a
  // native IPv6 sender from an IPv4 one (seen as a mapped address).
  bool Receive(std::vector<uint8_t>* out, int timeoutMs = 5000, bool* fromV6 = nullptr);

 private:
  loopback::Handle socket_ = loopback::kNoSocket;
  uint16_t port_ = 0;
};

}  // namespace talkline_test
