// camsim's HTTP side from the outside: its command line, the port line, the
// talk header's CR LF LF ending, decoding by law, the WAV file growing valid,
// the Digest refusals, IPv6 and --seconds. A talk that authenticates is
// tested with the library (tests/talkline/http_camsim_posix_test.cpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/process.h"
#include "e2e/support/wav.h"

namespace {

using namespace std::chrono_literals;
using e2e::Background;
using e2e::Execute;
using e2e::TempDir;
using e2e::Tool;

const char kTalkHeader[] =
    "POST /cgi2/audio.cgi HTTP/1.1\r\nContent-Type: application/audio-g711u\r\nCache-Control: no-cache\r\n"
    "User-Agent: local agent\r\nHost: 127.0.0.1\r\n\n";

// A plain TCP client of the test's own.
class Client {
 public:
  bool Connect(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (v6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, host.c_str(), &a.sin6_addr);
      return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until the answer's blank line, a close or 5 s.
  std::string ReadAnswer() {
    std::string got;
    auto until = std::chrono::steady_clock::now() + 5s;
    while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::recv(fd_, &c, 1, 0) != 1) break;
      got.push_back(c);
    }
    return got;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

// Starts camsim with args after "--http HTTP" and reads the port it prints.
int StartCamsim(Background* camsim, const std::string& http, const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {Tool("camsim"), "--http", http};
  cmd.insert(cmd.end(), args.begin(), args.end());
  if (!camsim->Start(cmd)) return -1;
  if (!camsim->WaitForOutput("listening", 10s)) return -1;
  std::string out = camsim->Output();
  return std::atoi(out.c_str());  // the first line of standard output
}

TEST(CamsimHttp, CommandLineErrors) {
  TempDir dir;
  e2e::WriteFile(dir.File("pw"), "hunter2\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "give --http"},
      {{"--http", "0", "--password", "hunter2"}, "never taken on the command line"},
      {{"--http", "0", "--codec", "g726"}, "mulaw or alaw"},
      {{"--http", "0", "--user", "admin"}, "go together"},
      {{"--http", "[::1]"}, "[IPV6]:PORT"},
      {{"--http", "::1:80"}, "brackets"},
      {{"--http", "70000"}, "not a port"},
      {{"--http", "0", "--user", "admin", "--password-file", dir.File("missing")}, "cannot read the password file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cmd = {Tool("camsim")};
    cmd.insert(cmd.end(), c.args.begin(), c.args.end());
    e2e::RunResult r = Execute(cmd, 10s);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << "the password is never printed";
  }
}

TEST(CamsimHttp, DecodesTheBodyByLawIntoAWavValidWhileItGrows) {
  // Codes and their linear values (from an independent G.711 decoder).
  const std::string codes = {'\x00', '\x80', '\xff', '\x7f', '\xd5', '\x55', '\x2a', '\xaa'};
  const std::vector<int16_t> mu = {-32124, 32124, 0, 0, 716, -716, -5372, 5372};
  const std::vector<int16_t> a = {-5504, 5504, 848, -848, 8, -8, -32256, 32256};
  for (const char* law : {"mulaw", "alaw"}) {
    SCOPED_TRACE(law);
    TempDir dir;
    Background camsim;
    int port = StartCamsim(&camsim, "0", {"--codec", law, "--wav", dir.File("out.wav")});
    ASSERT_GT(port, 0) << camsim.Output();
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(client.Send(kTalkHeader));
    std::string answer = client.ReadAnswer();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    ASSERT_TRUE(client.Send(codes));

    // Before camsim ends, the file already is a valid WAV of what came.
    e2e::Wav wav;
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!(e2e::ReadWav(dir.File("out.wav"), &wav) && wav.samples.size() == codes.size()) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(wav.rate, 8000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samples, std::string(law) == "alaw" ? a : mu);
    std::string bytes = e2e::ReadFile(dir.File("out.wav"));
    ASSERT_EQ(bytes.size(), 44 + 2 * codes.size());
    uint32_t riff, data;
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&data, bytes.data() + 40, 4);
    EXPECT_EQ(riff, bytes.size() - 8);
    EXPECT_EQ(data, 2 * codes.size());

    e2e::RunResult r = camsim.Stop(SIGTERM, 0ms);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::to_string(port)) << "the port comes first";
    EXPECT_NE(r.out.find("camsim: connections=1 auth=none body_bytes=8 "), std::string::npos) << r.out;
  }
}

TEST(CamsimHttp, DigestIsDemandedAndBadCredentialsRefused) {
  TempDir dir;
  e2e::WriteFile(dir.File("pw"), "hunter2\n");
  Background camsim;
  int port = StartCamsim(&camsim, "127.0.0.1:0",
                         {"--user", "admin", "--password-file", dir.File("pw"), "--realm", "cam"});
  ASSERT_GT(port, 0) << camsim.Output();
  std::string challenge;
  {
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(client.Send(kTalkHeader));
    challenge = client.ReadAnswer();
  }
  EXPECT_EQ(challenge.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << challenge;
  size_t at = challenge.find("WWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"");
  ASSERT_NE(at, std::string::npos) << challenge;
  EXPECT_NE(challenge.find("opaque=\""), std::string::npos);
  // A talk client reads "200" anywhere as acceptance: the challenge has none.
  EXPECT_EQ(challenge.find("200"), std::string::npos);
  std::string nonce = challenge.substr(challenge.find("nonce=\"") + 7, 32);
  std::string opaque = challenge.substr(challenge.find("opaque=\"") + 8, 16);

  // The right shape with a response made from a wrong password.
  {
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    std::string header = kTalkHeader;
    header.insert(header.find("Host:"), "Authorization: Digest username=\"admin\",realm=\"cam\",nonce=\"" + nonce +
                                            "\",uri=\"/cgi2/audio.cgi\",qop=\"auth\",nc=00000001,cnonce=\"0000abcd\","
                                            "response=\"00000000000000000000000000000000\",opaque=\"" +
                                            opaque + "\"\r\n");
    ASSERT_TRUE(client.Send(header));
    EXPECT_EQ(client.ReadAnswer().rfind("HTTP/1.1 401 ", 0), 0u);
  }
  e2e::RunResult r = camsim.Stop(SIGTERM, 0ms);
  EXPECT_NE(r.out.find("camsim: connections=2 auth=failed body_bytes=0 "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("does not verify"), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find("hunter2"), std::string::npos);
}

TEST(CamsimHttp, ListensOnIpv6InBrackets) {
  Background camsim;
  int port = StartCamsim(&camsim, "[::1]:0", {});
  if (port <= 0) {
    camsim.Stop(SIGTERM, 0ms);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  Client client;
  ASSERT_TRUE(client.Connect("::1", port));
  ASSERT_TRUE(client.Send(kTalkHeader));
  EXPECT_EQ(client.ReadAnswer().rfind("HTTP/1.1 200 OK", 0), 0u);
  e2e::RunResult r = camsim.Stop(SIGTERM, 0ms);
  EXPECT_NE(r.err.find("[::1]:" + std::to_string(port)), std::string::npos) << r.err;
}

TEST(CamsimHttp, SecondsEndTheRunWithASummary) {
  e2e::RunResult r = Execute({Tool("camsim"), "--http", "0", "--seconds", "0.3"}, 20s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string second = r.out.substr(r.out.find('\n') + 1);
  EXPECT_EQ(second.rfind("camsim: connections=0 auth=none body_bytes=0 seconds=0.00 bytes_per_second=0", 0), 0u)
      << r.out;
}

}  // namespace
