// Network and mount namespaces of the test process's own (CTest runs each
// case in a process of its own): loopback alone, optionally with small TCP
// buffers, and a resolver that asks a DNS server on 127.0.0.1 of the test's
// making. Nothing the test sends leaves the namespace.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace talkline_test {

// A network namespace with loopback up. Must come before the process
// starts threads of its own when the mounts are to be private too
// (withMounts: a mount namespace, / made private).
bool EnterPrivateNetwork(bool withMounts, std::string* why);

// Loopback's TCP buffers at 4 KB each way (min, default, max).
bool ShrinkTcpBuffers(std::string* why);

// /etc/resolv.conf replaced (bind-mounted over, in the private mount
// namespace) by one in dir naming 127.0.0.1 as the only server, with the
// resolver's own time-out per attempt and attempts given.
bool UseLoopbackResolver(const std::string& dir, int timeoutS, int attempts, std::string* why);

// A DNS server on 127.0.0.1:53 (UDP and TCP) that takes every query and
// never answers.
class SilentDnsServer {
 public:
  SilentDnsServer();
  ~SilentDnsServer();
  SilentDnsServer(const SilentDnsServer&) = delete;
  SilentDnsServer& operator=(const SilentDnsServer&) = delete;

  bool Listening() const { return udp_ >= 0 && tcp_ >= 0; }
  int Queries() const { return queries_.load(); }

 private:
  void Run();

  int udp_ = -1;
  int tcp_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace talkline_test
