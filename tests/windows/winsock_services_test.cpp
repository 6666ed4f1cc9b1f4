// The socket services on Windows Sockets 2, against loopback peers made in
// the test: start-up and clean-up for real, 10060 as the receive time-out,
// dotted IPv4 only for the TCP connect, name resolution and datagrams.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "talkline/transport/socket_services.h"

namespace talkline {
namespace {

// Starts Winsock for the test's own sockets, so the library's clean-up is
// never the last one.
class WinsockServices : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

struct Listener {
  SOCKET s = INVALID_SOCKET;
  uint16_t port = 0;
  explicit Listener(int type = SOCK_STREAM) {
    s = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (type == SOCK_STREAM) {
      EXPECT_EQ(::listen(s, 4), 0);
    }
    int len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::closesocket(s); }
};

TEST(WinsockLibrary, StartupAndCleanupAreReal) {
  // Without a start-up Winsock refuses sockets; the library's start-up
  // opens it and its clean-up closes it again.
  SOCKET before = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(before, INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  SocketStartup();
  SocketHandle s = OpenTcpSocket();
  EXPECT_TRUE(s.open);
  CloseSocket(s);
  EXPECT_FALSE(s.open);
  SocketCleanup();

  SocketHandle after = OpenTcpSocket();
  EXPECT_FALSE(after.open);
  EXPECT_EQ(LastSocketError(), WSANOTINITIALISED);
}

TEST_F(WinsockServices, ReceiveTimeOutIs10060) {
  Listener l;
  SocketHandle s = OpenTcpSocket();
  ASSERT_TRUE(s.open);
  ASSERT_EQ(SetSendTimeout(s, kTcpSendTimeoutMs), 0);
  ASSERT_EQ(ConnectTcp(s, "127.0.0.1", l.port), 0);
  SOCKET peer = ::accept(l.s, nullptr, nullptr);
  ASSERT_NE(peer, INVALID_SOCKET);

  ASSERT_EQ(SetRecvTimeout(s, 100), 0);
  EXPECT_EQ(PollReadable(s), 0);
  uint8_t byte = 0;
  EXPECT_EQ(RecvOneOrClosed(s, &byte), -1);
  EXPECT_EQ(LastSocketError(), 10060);
  EXPECT_TRUE(IsSocketTimeout(10060));
  EXPECT_FALSE(IsSocketTimeout(WSAECONNRESET));

  ASSERT_EQ(::send(peer, "A", 1, 0), 1);
  EXPECT_GT(PollReadable(s), 0);
  EXPECT_EQ(RecvOneOrClosed(s, &byte), 1);
  EXPECT_EQ(byte, 'A');
  const char text[] = "POST /cgi2/audio.cgi HTTP/1.1\r\n";
  EXPECT_EQ(SendBytes(s, text, sizeof text - 1), static_cast<long>(sizeof text - 1));
  char got[64] = {};
  EXPECT_EQ(::recv(peer, got, sizeof got, 0), static_cast<int>(sizeof text - 1));
  EXPECT_STREQ(got, text);

  ::closesocket(peer);
  EXPECT_EQ(RecvOneOrClosed(s, &byte), 0);  // the peer closed
  CloseSocket(s);
}

TEST_F(WinsockServices, TcpConnectTakesDottedIpv4Only) {
  Listener l;
  struct Case {
    const char* host;
    bool connects;
  };
  const Case cases[] = {{"127.0.0.1", true}, {"localhost", false}, {"", false}, {"127.0.0.1 ", false}};
  for (const Case& c : cases) {
    SocketHandle s = OpenTcpSocket();
    ASSERT_TRUE(s.open);
    EXPECT_EQ(ConnectTcp(s, c.host, l.port), c.connects ? 0 : -1) << "\"" << c.host << "\"";
    if (!c.connects) {
      EXPECT_EQ(LastSocketError(), WSAEINVAL) << c.host;
    }
    CloseSocket(s);
    if (c.connects) ::closesocket(::accept(l.s, nullptr, nullptr));
  }
  // Nobody listens on a closed port: the connect fails.
  uint16_t closed = l.port;
  { Listener gone; closed = gone.port; }
  SocketHandle s = OpenTcpSocket();
  EXPECT_EQ(ConnectTcp(s, "127.0.0.1", closed), -1);
  EXPECT_EQ(LastSocketError(), WSAECONNREFUSED);
  EXPECT_FALSE(SocketErrorText(LastSocketError()).empty());
  CloseSocket(s);
}

// A name with a label longer than DNS allows (63 characters): the resolver
// refuses it without sending a query anywhere.
const std::string kUnsendableName = std::string(64, 'a') + ".test";

TEST_F(WinsockServices, ResolvedNameGetsOneDatagram) {
  Listener l(SOCK_DGRAM);
  ResolvedAddress to;
  ASSERT_EQ(to.Resolve("127.0.0.1", l.port), 0);
  EXPECT_EQ(to.Text(), "127.0.0.1:" + std::to_string(l.port));
  SocketHandle s = OpenUdpSocket(to.Family());
  ASSERT_TRUE(s.open);
  ASSERT_EQ(SetSendTimeout(s, kUdpSendTimeoutMs), 0);
  const unsigned char datagram[] = {0x80, 0x80, 0x10, 0x8C, 0x00, 0x30, 0x56, 0x9C, 0xAB, 0x45, 0xA2, 0x07, 0xFF};
  EXPECT_EQ(to.SendTo(s, datagram, sizeof datagram), static_cast<long>(sizeof datagram));
  unsigned char got[32] = {};
  EXPECT_EQ(::recv(l.s, reinterpret_cast<char*>(got), sizeof got, 0), static_cast<int>(sizeof datagram));
  EXPECT_EQ(std::memcmp(got, datagram, sizeof datagram), 0);
  CloseSocket(s);

  ResolvedAddress named;
  EXPECT_EQ(named.Resolve("localhost", 5004), 0);
  EXPECT_FALSE(named.Empty());
  ResolvedAddress nowhere;
  EXPECT_NE(nowhere.Resolve(kUnsendableName.c_str(), 5004), 0);
  EXPECT_TRUE(nowhere.Empty());
}

}  // namespace
}  // namespace talkline
