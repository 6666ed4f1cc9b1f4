// The socket services against loopback peers made in the test: handles,
// time-outs, one-byte receives, writes to a closed peer, name resolution
// and datagrams.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "talkline/transport/socket_services.h"

namespace talkline {
namespace {

// A listening IPv4 TCP socket on a free loopback port.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  int Accept() { return ::accept(fd, nullptr, nullptr); }
  ~Listener() { ::close(fd); }
};

SocketHandle ConnectedTo(const Listener& l) {
  SocketHandle s = OpenTcpSocket();
  EXPECT_TRUE(s.open);
  EXPECT_EQ(ConnectTcp(s, "127.0.0.1", l.port), 0);
  return s;
}

TEST(SocketServices, HostTextMustBeADottedIpv4Address) {
  struct Case {
    const char* host;
    bool ok;
  };
  const Case cases[] = {
      {"127.0.0.1", true},
      {"192.168.1.20", true},
      {"camera.local", false},  // no name lookup
      {"", false},
      {"127.0.0.1 ", false},            // trailing white space
      {"127.0.0.1\r\nX-Evil: 1", false},  // would add a header line
      {"::1", false},
  };
  for (const Case& c : cases) {
    uint32_t a = 0;
    EXPECT_EQ(sockglue::ParseIpv4(c.host, &a), c.ok) << c.host;
  }
  uint32_t a = 0;
  ASSERT_TRUE(sockglue::ParseIpv4("10.1.2.3", &a));
  EXPECT_EQ(a, htonl(0x0A010203u));
}

TEST(SocketServices, ConnectToANameFailsWithoutLookup) {
  SocketHandle s = OpenTcpSocket();
  ASSERT_TRUE(s.open);
  EXPECT_EQ(ConnectTcp(s, "localhost", 80), -1);
  EXPECT_EQ(LastSocketError(), EINVAL);
  CloseSocket(s);
}

TEST(SocketServices, SendTimeoutIsSetInMilliseconds) {
  SocketHandle s = OpenTcpSocket();
  ASSERT_TRUE(s.open);
  ASSERT_EQ(SetSendTimeout(s, kTcpSendTimeoutMs), 0);
  timeval tv{};
  socklen_t len = sizeof tv;
  ASSERT_EQ(getsockopt(static_cast<int>(s.value), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec * 1000 + tv.tv_usec / 1000, 32);
  CloseSocket(s);
  EXPECT_FALSE(s.open);
  EXPECT_EQ(SetSendTimeout(s, 32), -1) << "no socket, no option";
}

TEST(SocketServices, ClosingAnEmptyHandleLeavesDescriptorZeroAlone) {
  // A handle whose value is 0 but holds no socket must not close stdin.
  SocketHandle none;
  ASSERT_EQ(none.value, 0u);
  CloseSocket(none);
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  // And a real socket with the value 0 is a socket like any other.
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  SocketHandle s = OpenTcpSocket();
  ASSERT_TRUE(s.open);
  EXPECT_EQ(s.value, 0u);
  EXPECT_EQ(SetSendTimeout(s, 32), 0);
  CloseSocket(s);
  EXPECT_EQ(fcntl(0, F_GETFD), -1) << "the socket on descriptor 0 was closed";
  ASSERT_EQ(dup2(saved, 0), 0);
  ::close(saved);
}

TEST(SocketServices, OneByteReceiveReportsByteTimeOutAndClose) {
  Listener l;
  SocketHandle s = ConnectedTo(l);
  int peer = l.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_EQ(SetRecvTimeout(s, 30), 0);

  EXPECT_LE(PollReadable(s), 0) << "nothing sent yet";
  uint8_t b = 0;
  EXPECT_EQ(RecvOneOrClosed(s, &b), -1);
  EXPECT_TRUE(IsSocketTimeout(LastSocketError()));

  ASSERT_EQ(::send(peer, "AB", 2, 0), 2);
  EXPECT_GT(PollReadable(s), 0);
  EXPECT_EQ(RecvOneOrClosed(s, &b), 1);
  EXPECT_EQ(b, 'A');
  EXPECT_EQ(RecvOneOrClosed(s, &b), 1);
  EXPECT_EQ(b, 'B');

  ::close(peer);
  EXPECT_EQ(RecvOneOrClosed(s, &b), 0) << "peer closed";
  CloseSocket(s);
}

TEST(SocketServices, WritingToAClosedPeerFailsWithoutSigpipe) {
  Listener l;
  SocketHandle s = ConnectedTo(l);
  ::close(l.Accept());
  std::vector<uint8_t> data(800, 0x55);
  long last = 0;
  // The first writes may still be taken; the reset then fails one. A
  // SIGPIPE would end this test's process.
  for (int i = 0; i < 200 && last != -1; ++i) {
    last = SendBytes(s, data.data(), data.size());
    if (last != -1) usleep(2000);
  }
  EXPECT_EQ(last, -1);
  int code = LastSocketError();
  EXPECT_TRUE(code == EPIPE || code == ECONNRESET) << code;
  CloseSocket(s);
}

TEST(SocketServices, ResolvesAndSendsADatagram) {
  int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t port = ntohs(a.sin_port);

  ResolvedAddress to;
  ASSERT_EQ(to.Resolve("127.0.0.1", port), 0);
  EXPECT_EQ(to.Family(), AF_INET);
  EXPECT_EQ(to.Text(), "127.0.0.1:" + std::to_string(port));
  SocketHandle s = OpenUdpSocket(to.Family());
  ASSERT_TRUE(s.open);
  EXPECT_EQ(SetSendTimeout(s, kUdpSendTimeoutMs), 0);
  EXPECT_EQ(to.SendTo(s, "hello", 5), 5);
  char got[16] = {};
  EXPECT_EQ(::recv(rx, got, sizeof got, 0), 5);
  EXPECT_STREQ(got, "hello");
  CloseSocket(s);
  ::close(rx);
}

// A name with a label longer than DNS allows (63 characters): the resolver
// refuses it without sending a query anywhere.
const std::string kUnsendableName = std::string(64, 'a') + ".test";

TEST(SocketServices, ResolutionFailureLeavesTheListEmpty) {
  ResolvedAddress to;
  EXPECT_NE(to.Resolve(kUnsendableName.c_str(), 9), 0);
  EXPECT_TRUE(to.Empty());
  EXPECT_EQ(to.Text(), "");
  EXPECT_NE(to.Resolve(nullptr, 9), 0);
  SocketHandle s = OpenUdpSocket(AF_INET);
  EXPECT_EQ(to.SendTo(s, "x", 1), -1) << "no address to send to";
  CloseSocket(s);
}

bool NeverGoOn() { return false; }

size_t ThreadsOfThisProcess() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// Numeric addresses are read at once: no query, no thread, and no stop
// looked at (a stop already given does not refuse them).
TEST(SocketServices, ANumericAddressIsReadWithoutAQueryOrAThread) {
  for (const char* host : {"127.0.0.1", "::1", "::1%lo", "::1%1"}) {
    const size_t before = ThreadsOfThisProcess();
    ResolvedAddress to;
    int code = -1;
    EXPECT_EQ(to.ResolveWithin(host, 9, kLookupTimeoutMs, NeverGoOn, &code), LookupEnd::Found) << host;
    EXPECT_EQ(code, 0) << host;
    EXPECT_FALSE(to.Empty()) << host;
    EXPECT_EQ(ThreadsOfThisProcess(), before) << host;
  }
}

// A name whose look-up is stopped before it begins: no query goes out.
TEST(SocketServices, ANameLookUpStoppedBeforeItBeginsEndsAtOnce) {
  ResolvedAddress to;
  int code = -1;
  EXPECT_EQ(to.ResolveWithin("camera.example.test", 9, kLookupTimeoutMs, NeverGoOn, &code), LookupEnd::Stopped);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(to.Empty());
}

TEST(SocketServices, Ipv6AddressTextIsBracketed) {
  ResolvedAddress to;
  if (to.Resolve("::1", 4000) != 0) GTEST_SKIP() << "no IPv6 on this machine";
  EXPECT_EQ(to.Family(), AF_INET6);
  EXPECT_EQ(to.Text(), "[::1]:4000");
}

// Scopes as an interface name or an index, on an address the resolver
// takes a name for only on link-local addresses.
TEST(SocketServices, Ipv6ScopeByNameOrIndex) {
  ResolvedAddress plain;
  if (plain.Resolve("::1", 4000) != 0) GTEST_SKIP() << "no IPv6 on this machine";
  struct Case {
    const char* host;
    bool resolves;
  };
  const Case cases[] = {{"::1%lo", true}, {"::1%1", true}, {"fe80::1%lo", true},
                        {"::1%nosuchif9", false}, {"::1%", false}, {"::1%1x", false}};
  for (const Case& c : cases) {
    ResolvedAddress to;
    EXPECT_EQ(to.Resolve(c.host, 4000) == 0, c.resolves) << c.host;
    if (c.resolves) {
      EXPECT_EQ(to.Family(), AF_INET6) << c.host;
    }
  }
}

std::atomic<bool> g_keepConnecting{true};
bool KeepConnecting() { return g_keepConnecting.load(); }

// A loopback peer that never answers: a listener whose accept queue is full
// drops every further SYN, so a connect to it waits.
struct SilentPeer {
  Listener listener;
  std::vector<SocketHandle> fillers;
  SilentPeer() {
    ::listen(listener.fd, 0);
    for (int i = 0; i < 4; ++i) {
      SocketHandle s = OpenTcpSocket();
      if (ConnectTcpWithin(s, "127.0.0.1", listener.port, 200, nullptr) == 0) {
        fillers.push_back(s);
      } else {
        CloseSocket(s);
      }
    }
  }
  ~SilentPeer() {
    for (SocketHandle& s : fillers) CloseSocket(s);
  }
};

// The bounded connect: the socket's 32 ms send time-out does not cut it
// short, its own bound and the stop do.
TEST(SocketServices, BoundedConnectWaitsItsOwnTimeAndGivesUpOnTheStop) {
  using Clock = std::chrono::steady_clock;
  {
    Listener l;
    SocketHandle s = OpenTcpSocket();
    ASSERT_EQ(SetSendTimeout(s, kTcpSendTimeoutMs), 0);
    EXPECT_EQ(ConnectTcpWithin(s, "127.0.0.1", l.port, kTcpConnectTimeoutMs, nullptr), 0);
    EXPECT_EQ(fcntl(static_cast<int>(s.value), F_GETFL) & O_NONBLOCK, 0) << "blocking again";
    CloseSocket(s);
    s = OpenTcpSocket();
    EXPECT_EQ(ConnectTcpWithin(s, "camera.local", l.port, 1000, nullptr), -1) << "no name lookup";
    CloseSocket(s);
  }
  SilentPeer peer;
  ASSERT_FALSE(peer.fillers.empty());
  {
    SocketHandle s = OpenTcpSocket();
    ASSERT_EQ(SetSendTimeout(s, kTcpSendTimeoutMs), 0);
    const auto start = Clock::now();
    EXPECT_EQ(ConnectTcpWithin(s, "127.0.0.1", peer.listener.port, 400, nullptr), -1);
    EXPECT_EQ(LastSocketError(), ETIMEDOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(390)) << "cut short";
    CloseSocket(s);
  }
  {
    g_keepConnecting = true;
    SocketHandle s = OpenTcpSocket();
    std::thread stopper([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      g_keepConnecting = false;
    });
    const auto start = Clock::now();
    EXPECT_EQ(ConnectTcpWithin(s, "127.0.0.1", peer.listener.port, kTcpConnectTimeoutMs, KeepConnecting), -1);
    const auto took = Clock::now() - start;
    stopper.join();
    EXPECT_EQ(LastSocketError(), ECANCELED);
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::seconds(5)) << "the stop was not seen";
    CloseSocket(s);
  }
}

}  // namespace
}  // namespace talkline
