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

// The Host line ends in CR LF and a single LF follows, so the header closes with CR LF LF. It
// carries neither Content-Length nor Transfer-Encoding: the body has no announced end, and the
// tests can wait for the answer before they send audio.
const char kTalkHeader[] =
    "POST /cgi2/audio.cgi HTTP/1.1\r\nContent-Type: application/audio-g711u\r\nCache-Control: no-cache\r\n"
    "User-Agent: local agent\r\nHost: 127.0.0.1\r\n\n";

// A plain TCP client of the test's own.
class Client {
 public:
  // A colon in the host selects IPv6, as an IPv4 address has none. The host must be a numeric
  // address without brackets, since inet_pton looks up no names. Call it once per Client: fd_
  // holds a single socket, which the destructor closes.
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
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the whole test program. A partial send counts as failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until the answer's blank line, a close or 5 s.
  std::string ReadAnswer() {
    std::string got;
    auto until = std::chrono::steady_clock::now() + 5s;
    while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      // The short wait brings the loop back to its deadline check every 50 ms while nothing
      // arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      // Reading single bytes leaves whatever follows the blank line in the socket. A close or an
      // error ends the loop with what came so far, so a connection closed without an answer gives
      // an empty string.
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
  // The HTTP argument may be a bare port or an address with a port. The tests that listen pass
  // port 0, so runs side by side do not collide.
  std::vector<std::string> cmd = {Tool("camsim"), "--http", http};
  cmd.insert(cmd.end(), args.begin(), args.end());
  if (!camsim->Start(cmd)) return -1;
  // The port is read only after this word has appeared, when camsim can accept connections.
  if (!camsim->WaitForOutput("listening", 10s)) return -1;
  std::string out = camsim->Output();
  // atoi stops at the line's end, and text that is no number gives 0. Callers therefore take only
  // values above 0 as a port.
  return std::atoi(out.c_str());  // the first line of standard output
}

TEST(CamsimHttp, CommandLineErrors) {
  TempDir dir;
  e2e::WriteFile(dir.File("pw"), "hunter2\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each row is wrong in one respect, so the message can be tied to it. For example, "::1:80" does
  // not show where the address ends and the port begins, and 70000 is above 65535, the highest
  // port.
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
    // The second row puts this word on the command line, so a message that quoted the refused
    // argument would fail here.
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << "the password is never printed";
  }
}

TEST(CamsimHttp, DecodesTheBodyByLawIntoAWavValidWhileItGrows) {
  // Codes and their linear values (from an independent G.711 decoder).
  const std::string codes = {'\x00', '\x80', '\xff', '\x7f', '\xd5', '\x55', '\x2a', '\xaa'};
  // Both tables follow the order of the codes. Byte 0x00 is -32124 in mu-law and -5504 in A-law,
  // and 0x80 is the same value with the sign turned. In mu-law 0xff and 0x7f are both zero, while
  // in A-law they are 848 and -848, so a mix-up of the laws shows.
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
    // The same header, naming audio-g711u, goes out in both rounds. The A-law round passes only if
    // --codec, not the Content-Type, decides how the body is decoded.
    ASSERT_TRUE(client.Send(kTalkHeader));
    std::string answer = client.ReadAnswer();
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The other
    // answer checks use the same form.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    ASSERT_TRUE(client.Send(codes));

    // Before camsim ends, the file already is a valid WAV of what came.
    e2e::Wav wav;
    // Decoding and writing happen in another process, so the file is polled until it parses and
    // holds all eight samples. After 10 s the loop gives up and the checks below report what is
    // there.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!(e2e::ReadWav(dir.File("out.wav"), &wav) && wav.samples.size() == codes.size()) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(wav.rate, 8000);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.samples, std::string(law) == "alaw" ? a : mu);
    std::string bytes = e2e::ReadFile(dir.File("out.wav"));
    // Eight codes become 16 bytes of samples behind a 44-byte header, 60 in all. The RIFF size at
    // offset 4 must then be 52 and the data size at offset 40 must be 16. The assertion comes
    // first so that the copies do not read past the end of a short file.
    ASSERT_EQ(bytes.size(), 44 + 2 * codes.size());
    uint32_t riff, data;
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&data, bytes.data() + 40, 4);
    EXPECT_EQ(riff, bytes.size() - 8);
    EXPECT_EQ(data, 2 * codes.size());

    // The client is still connected here, so the summary and exit code 0 must also come when the
    // signal cuts off an open body.
    e2e::RunResult r = camsim.Stop(SIGTERM, 0ms);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::to_string(port)) << "the port comes first";
    // The space after the 8 belongs to the pattern; without it a count such as 80 would match too.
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
    // The inner scope closes this connection before the next one opens. Both are counted in the
    // summary at the end.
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
  // The offsets skip the 7 characters of nonce=" and the 8 of opaque=". The lengths expect a nonce
  // of 32 characters and an opaque of 16.
  std::string nonce = challenge.substr(challenge.find("nonce=\"") + 7, 32);
  std::string opaque = challenge.substr(challenge.find("opaque=\"") + 8, 16);

  // The right shape with a response made from a wrong password.
  {
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    std::string header = kTalkHeader;
    // The line goes in before Host, which leaves the CR LF LF ending untouched. Realm, nonce and
    // opaque are those of the challenge, so only the response gives a reason to refuse.
    header.insert(header.find("Host:"), "Authorization: Digest username=\"admin\",realm=\"cam\",nonce=\"" + nonce +
                                            "\",uri=\"/cgi2/audio.cgi\",qop=\"auth\",nc=00000001,cnonce=\"0000abcd\","
                                            "response=\"00000000000000000000000000000000\",opaque=\"" +
                                            opaque + "\"\r\n");
    ASSERT_TRUE(client.Send(header));
    EXPECT_EQ(client.ReadAnswer().rfind("HTTP/1.1 401 ", 0), 0u);
  }
  e2e::RunResult r = camsim.Stop(SIGTERM, 0ms);
  EXPECT_NE(r.out.find("camsim: connections=2 auth=failed body_bytes=0 "), std::string::npos) << r.out;
  // This text ties the refusal to the response value, not to a header that could not be parsed.
  EXPECT_NE(r.err.find("does not verify"), std::string::npos) << r.err;
  EXPECT_EQ((r.out + r.err).find("hunter2"), std::string::npos);
}

// curl as a standard client: its Digest login asks for the challenge with
// an empty body first; the real body is sized, chunked, or waits for
// 100 Continue. Each upload ends by itself with 200, and camsim decodes the
// body's bytes, never the chunk lines (sox decodes the reference).
TEST(CamsimHttp, CurlDigestUploadsEndByThemselvesSizedOrChunked) {
  TempDir dir;
  e2e::WriteFile(dir.File("pw"), "hunter2\n");
  std::string body;
  // 37 is odd, so any 256 bytes in a row take every value once: 0, 37, 74 and so on, modulo 256.
  // The body thus holds every mu-law code, and also CR and LF bytes, which must not be taken for
  // framing.
  for (int i = 0; i < 12000; ++i) body.push_back(static_cast<char>((i * 37) & 0xFF));
  e2e::WriteFile(dir.File("talk.ul"), body);
  e2e::RunResult ref = Execute({"sox", "-t", "ul", "-r", "8000", "-c", "1", dir.File("talk.ul"), "-e", "signed",
                                "-b", "16", dir.File("ref.wav")},
                               30s);
  ASSERT_EQ(ref.exitCode, 0) << ref.err;
  e2e::Wav expected;
  ASSERT_TRUE(e2e::ReadWav(dir.File("ref.wav"), &expected));
  // G.711 has one byte per sample, so 12000 bytes must give 12000 samples.
  ASSERT_EQ(expected.samples.size(), body.size());

  struct Case {
    const char* name;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"sized", {}},
      {"chunked", {"-H", "Transfer-Encoding: chunked"}},
      {"sized after 100 Continue", {"-H", "Expect: 100-continue"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Background camsim;
    // A new camsim serves each case, since --once ends it after one completed body.
    int port = StartCamsim(&camsim, "0",
                           {"--user", "admin", "--password-file", dir.File("pw"), "--realm", "cam", "--wav",
                            dir.File("heard.wav"), "--once"});
    ASSERT_GT(port, 0) << camsim.Output();
    // The response body goes to /dev/null, so standard output holds just the status code printed
    // by -w. With --digest this is the code of the last request, not the first 401.
    std::vector<std::string> curl = {"curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                     "--digest", "-u", "admin:hunter2", "--data-binary", "@" + dir.File("talk.ul")};
    curl.insert(curl.end(), c.extra.begin(), c.extra.end());
    curl.push_back("http://127.0.0.1:" + std::to_string(port) + "/cgi2/audio.cgi");
    e2e::RunResult r = Execute(curl, 30s);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "200");
    // --once: camsim ends by itself once the body has ended.
    e2e::RunResult summary = camsim.Stop(SIGKILL, 10s);
    // A zero exit code is required because camsim has to finish by itself and not through the
    // SIGKILL.
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    // The two connections are the challenge and the upload. The byte count equals the file's size
    // in the chunked case too, so size lines and chunk endings are not counted.
    EXPECT_NE(summary.out.find("camsim: connections=2 auth=ok body_bytes=" + std::to_string(body.size()) + " "),
              std::string::npos)
        << summary.out << summary.err;
    e2e::Wav heard;
    ASSERT_TRUE(e2e::ReadWav(dir.File("heard.wav"), &heard));
    EXPECT_EQ(heard.samples, expected.samples);
  }
}

// Bodies no server may guess at are refused with 400; a chunked body that
// breaks its framing is not taken as complete.
TEST(CamsimHttp, BadBodyFramingIsRefused) {
  struct Case {
    const char* headers;
    const char* body;
    const char* answer;
  };
  // The refused rows give two kinds of framing at once, a coding other than chunked, a length with
  // a stray letter, and two lengths that disagree. The last two rows are valid and show that the
  // refusals do not hit correct bodies.
  const Case cases[] = {
      {"Content-Length: 4\r\nTransfer-Encoding: chunked\r\n", "", "HTTP/1.1 400 "},
      {"Transfer-Encoding: gzip\r\n", "", "HTTP/1.1 400 "},
      {"Content-Length: 4x\r\n", "", "HTTP/1.1 400 "},
      {"Content-Length: 4\r\nContent-Length: 5\r\n", "", "HTTP/1.1 400 "},
      {"Transfer-Encoding: chunked\r\n", "4\r\nabcd\r\n2\r\nef\r\n0\r\n\r\n", "HTTP/1.1 200 OK\r\n"},
      {"Content-Length: 3\r\n", "abc", "HTTP/1.1 200 OK\r\n"},
  };
  // One camsim takes all the connections, so a refused request must leave it able to serve the
  // next, and the byte count at the end is a sum over them.
  Background camsim;
  int port = StartCamsim(&camsim, "0", {});
  ASSERT_GT(port, 0) << camsim.Output();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    // Each headers string ends its own last line, so the CR LF added here forms the blank line.
    ASSERT_TRUE(client.Send(std::string("POST /cgi2/audio.cgi HTTP/1.1\r\nHost: x\r\n") + c.headers + "\r\n" +
                            c.body));
    EXPECT_EQ(client.ReadAnswer().rfind(c.answer, 0), 0u);
  }
  {
    // A chunk longer than its size line: no 200, the connection is closed.
    Client client;
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    // The size line announces 2 bytes, so after "ab" a CR LF is due, but "cd" follows.
    ASSERT_TRUE(client.Send("POST /cgi2/audio.cgi HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "2\r\nabcd\r\n"));
    // An empty string means that not one byte of an answer came.
    EXPECT_EQ(client.ReadAnswer(), "");
  }
  e2e::RunResult r = camsim.Stop(SIGTERM, 0ms);
  // The sum is 6 bytes from the chunks "abcd" and "ef", 3 from "abc", and the 2 of the broken
  // chunk that came before the error: 6 + 3 + 2 = 11.
  EXPECT_NE(r.out.find("body_bytes=11 "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("bad chunked body"), std::string::npos) << r.err;
}

TEST(CamsimHttp, ListensOnIpv6InBrackets) {
  Background camsim;
  int port = StartCamsim(&camsim, "[::1]:0", {});
  // StartCamsim reports failure with a value that is no port, and a machine without IPv6 is taken
  // as the reason, so the test is skipped and not failed.
  if (port <= 0) {
    camsim.Stop(SIGTERM, 0ms);
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  Client client;
  ASSERT_TRUE(client.Connect("::1", port));
  ASSERT_TRUE(client.Send(kTalkHeader));
  EXPECT_EQ(client.ReadAnswer().rfind("HTTP/1.1 200 OK", 0), 0u);
  e2e::RunResult r = camsim.Stop(SIGTERM, 0ms);
  // The brackets must come back in the printed address, as they keep the colons of the address
  // apart from the one before the port.
  EXPECT_NE(r.err.find("[::1]:" + std::to_string(port)), std::string::npos) << r.err;
}

TEST(CamsimHttp, SecondsEndTheRunWithASummary) {
  e2e::RunResult r = Execute({Tool("camsim"), "--http", "0", "--seconds", "0.3"}, 20s);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The first line is the port, so the summary starts after the first newline.
  std::string second = r.out.substr(r.out.find('\n') + 1);
  // The run lasts 0.3 s, yet seconds is 0.00 because no talk took place. The rate must then print
  // as 0, not as the result of a division by zero.
  EXPECT_EQ(second.rfind("camsim: connections=0 auth=none body_bytes=0 seconds=0.00 bytes_per_second=0", 0), 0u)
      << r.out;
}

}  // namespace
