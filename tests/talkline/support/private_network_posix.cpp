/*
 * Moves the calling thread into its own network namespace and sets up a resolver and a DNS server
 * inside it. EnterPrivateNetwork has to come first: the other functions change kernel settings,
 * mounts and port 53, which would otherwise be those of the surrounding system. The setup
 * functions return false and put the reason into *why, while SilentDnsServer reports failure
 * through Listening.
 */
#include "tests/talkline/support/private_network_posix.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace talkline_test {

bool EnterPrivateNetwork(bool withMounts, std::string* why) {
  // Needs the privilege to create namespaces. It affects the calling thread, and threads created
  // from it later inherit the result.
  if (unshare(CLONE_NEWNET | (withMounts ? CLONE_NEWNS : 0)) != 0) {
    *why = std::string("cannot make a private namespace: ") + std::strerror(errno);
    return false;
  }
  // A new mount namespace may still share mount events with its parent. Making the whole tree
  // private keeps a later bind mount from spreading back out.
  if (withMounts && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("cannot make the mounts private: ") + std::strerror(errno);
    return false;
  }
  // The socket serves only as a handle for the interface ioctls; nothing is sent through it.
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  // A new network namespace starts with loopback down. The current flags are read first, so that
  // IFF_UP is added without clearing the others.
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags |= IFF_UP;
  up = up && ioctl(s, SIOCSIFFLAGS, &lo) == 0;
  if (s >= 0) ::close(s);
  if (!up) {
    *why = "cannot bring loopback up in the namespace";
    return false;
  }
  return true;
}

bool ShrinkTcpBuffers(std::string* why) {
  for (const char* file : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
    std::ofstream f(file);
    f << "4096 4096 4096\n";
    // The stream buffers its output, so a refused write shows only on flush. A file that could not
    // be opened fails here too.
    if (!f.flush()) {
      *why = std::string("cannot write ") + file;
      return false;
    }
  }
  return true;
}

bool UseLoopbackResolver(const std::string& dir, int timeoutS, int attempts, std::string* why) {
  const std::string conf = dir + "/resolv.conf";
  {
    // The inner block closes the file before it is mounted. With timeoutS 1 and attempts 2 the
    // second line reads "options timeout:1 attempts:2".
    std::ofstream f(conf);
    f << "nameserver 127.0.0.1\noptions timeout:" << timeoutS << " attempts:" << attempts << "\n";
    if (!f.flush()) {
      *why = "cannot write " + conf;
      return false;
    }
  }
  // Covers the system's file without changing it; the mount goes away with the mount namespace.
  if (mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
    *why = std::string("cannot mount over /etc/resolv.conf: ") + std::strerror(errno);
    return false;
  }
  return true;
}

SilentDnsServer::SilentDnsServer() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  if (tcp_ >= 0) setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Both sockets must be bound, or neither is kept: on any failure both become -1, Listening is
  // false and no thread starts.
  if (udp_ < 0 || ::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || tcp_ < 0 ||
      ::bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(tcp_, 16) != 0) {
    if (udp_ >= 0) ::close(udp_);
    if (tcp_ >= 0) ::close(tcp_);
    udp_ = tcp_ = -1;
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

SilentDnsServer::~SilentDnsServer() {
  stop_ = true;
  // Not joinable when the constructor failed, as the thread was never started.
  if (thread_.joinable()) thread_.join();
  if (udp_ >= 0) ::close(udp_);
  if (tcp_ >= 0) ::close(tcp_);
}

void SilentDnsServer::Run() {
  std::vector<int> held;  // TCP connections, kept open and never answered
  char query[4096];
  while (!stop_) {
    pollfd p[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
    // The 20 ms limit bounds how long the destructor waits for the loop to see stop_.
    if (::poll(p, 2, 20) <= 0) continue;
    if (p[0].revents & POLLIN) {
      // UDP counts one query per datagram with content, and TCP below counts one per accepted
      // connection, whether or not data follows.
      if (::recv(udp_, query, sizeof query, 0) > 0) ++queries_;
    }
    if (p[1].revents & POLLIN) {
      int c = ::accept(tcp_, nullptr, nullptr);
      if (c >= 0) {
        // Held open so that the client runs into its own timeout rather than seeing the connection
        // close.
        held.push_back(c);
        ++queries_;
      }
    }
  }
  for (int c : held) ::close(c);
}

}  // namespace talkline_test
