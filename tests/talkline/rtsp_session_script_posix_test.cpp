// The requests an RTSP session sends, byte for byte, against a scripted
// exchange on a loopback connection: OPTIONS, DESCRIBE challenged and
// answered with Digest, SETUP, PLAY, an interleaved RTP frame, a
// keep-alive, TEARDOWN.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "talkline/transport/digest.h"
#include "talkline/transport/rtsp_session.h"

namespace talkline {
namespace {

// Takes one connection; for each answer of the script reads one request
// (through its blank line), keeps it, and answers. What comes between the
// requests (interleaved frames) is kept too.
class ScriptedPeer {
 public:
  // The thread starts last, when the port is known and the socket listens, so a client may connect
  // as soon as the constructor returns.
  explicit ScriptedPeer(std::vector<std::string> answers) : answers_(std::move(answers)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    // sin_port stays zero, so the system picks a free port, which getsockname reads back.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    ::listen(listener_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedPeer() {
    // Joined before the listener is closed, because Run polls and accepts on it. The time limits
    // in Run make sure that the join returns even if no one connects.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Once the session has closed the connection.
  const std::vector<std::string>& Requests() {
    // The join waits for the end of the exchange and makes the thread's writes visible here, so
    // the vector needs no lock. Called before the session has closed, it would block until the
    // peer gives up. A second call finds the thread joined already.
    if (thread_.joinable()) thread_.join();
    return requests_;
  }
  const std::string& Between() {
    if (thread_.joinable()) thread_.join();
    return between_;
  }

 private:
  void Run() {
    pollfd p{listener_, POLLIN, 0};
    // Without the 10 s limit a session that never connects would leave accept, and with it the
    // join, waiting for good.
    if (::poll(&p, 1, 10000) <= 0) return;
    int c = ::accept(listener_, nullptr, nullptr);
    std::string buffer;
    size_t next = 0;
    char chunk[4096];
    for (;;) {
      size_t end;
      // One read may bring part of a request or several, so everything complete in the buffer is
      // answered before the next read. Once the answers are used up, RequestEnd is no longer
      // called and further bytes just collect in the buffer.
      while (next < answers_.size() && (end = RequestEnd(buffer)) != std::string::npos) {
        requests_.push_back(buffer.substr(0, end));
        buffer.erase(0, end);
        ::send(c, answers_[next].data(), answers_[next].size(), MSG_NOSIGNAL);
        ++next;
      }
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 10000) <= 0) break;
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      // Zero is the session closing the connection, a negative value an error; both end the
      // exchange.
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    // What was left over, such as an unfinished request or one beyond the script, shows up in the
    // comparison of between_.
    between_ += buffer;
    ::close(c);
  }
  // Interleaved frames before a request are taken out into between_.
  size_t RequestEnd(std::string& buffer) {
    while (!buffer.empty() && buffer[0] == '$') {
      // npos asks the caller to read on. The buffer is left as it is, so a frame split over two
      // reads is taken out whole later.
      if (buffer.size() < 4) return std::string::npos;
      // The length is two bytes, high byte first: 00 0e gives 14, so the frame takes 18 bytes with
      // its header. The casts keep a byte above 0x7f from turning negative.
      size_t length = (static_cast<uint8_t>(buffer[2]) << 8) | static_cast<uint8_t>(buffer[3]);
      if (buffer.size() < 4 + length) return std::string::npos;
      between_ += buffer.substr(0, 4 + length);
      buffer.erase(0, 4 + length);
    }
    size_t at = buffer.find("\r\n\r\n");
    // The four bytes of the blank line belong to the request. No Content-Length is looked at,
    // which suits the requests expected here, as none has a body.
    return at == std::string::npos ? at : at + 4;
  }

  std::vector<std::string> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<std::string> requests_;
  std::string between_;
};

bool AlwaysGoOn() { return true; }

// The realm and nonce are those of the scripted 401. The hash comes from the same DigestResponse
// the library offers, so this test checks what goes into it and how it is sent, not the hash
// itself.
std::string Response(const char* method, const std::string& uri, const char* nc) {
  DigestInput in;
  in.userName = "admin";
  in.realm = "cam";
  in.password = "secret";
  in.method = method;
  in.uri = uri;
  in.nonce = "n0";
  in.nonceCount = nc;
  in.clientNonce = "0000abcd";
  in.qop = "auth";
  return DigestResponse(in);
}

TEST(RtspSessionScript, RequestsByteForByte) {
  // The video track comes first and the audio track is marked sendonly, so the session has to pick
  // trackID=1 by its content and not by its place. Payload type 8 is A-law by definition and needs
  // no rtpmap line.
  const std::string sdp =
      "v=0\r\ns=x\r\na=control:*\r\nm=video 0 RTP/AVP 26\r\na=control:trackID=0\r\n"
      "m=audio 0 RTP/AVP 8\r\na=control:trackID=1\r\na=sendonly\r\n";
  // One answer for each request in order, with matching CSeq numbers. DESCRIBE takes two, the
  // challenge and the SDP; the last two answer the keep-alive and the TEARDOWN.
  ScriptedPeer peer({
      "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n",
      "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n0\", qop=\"auth\"\r\n\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp,
      "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 77;timeout=2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: 5\r\n\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: 6\r\n\r\n",
      "RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n",
  });
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/live";
  RtspUrl parsed;
  ASSERT_EQ(ParseRtspUrl(url.c_str(), &parsed), RtspUrlError::None);
  // The fixed value 0xabcd makes the client nonce predictable: it appears as 0000abcd in the
  // expected requests.
  RtspAuthenticator auth("admin", "secret", [] { return 0xabcdu; });
  RtspSession session(parsed, auth, AlwaysGoOn);
  ASSERT_EQ(session.Open(), RtspEnd::None);
  EXPECT_EQ(session.keepAlive(), KeepAliveMethod::Options);  // no GET_PARAMETER in Public
  // A 12-byte RTP header (marker bit and payload type 8 in 0x88, sequence 1, timestamp 160, SSRC
  // 9) and two bytes of A-law: 14 bytes in all.
  const uint8_t rtp[] = {0x80, 0x88, 0, 1, 0, 0, 0, 160, 0, 0, 0, 9, 0xd5, 0xd5};
  ASSERT_EQ(session.SendRtp(rtp, sizeof rtp), RtspEnd::None);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // half the 2 s time-out
  ASSERT_EQ(session.Service(), RtspEnd::None);
  EXPECT_EQ(session.keepAlivesSent(), 1u);
  // Time for the answer to the keep-alive to arrive before the TEARDOWN goes out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  session.Close();

  // No Content-Base: the URLs resolve against the one described.
  const std::string track = url + "/trackID=1";
  const std::string auth1 = "Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"n0\", uri=\"";
  // nc counts the requests sent with this nonce, not all requests: it starts at 1 with the second
  // DESCRIBE, whose CSeq is 3, and reaches 5 at the TEARDOWN with CSeq 7.
  auto line = [&](const char* method, const std::string& uri, const char* nc) {
    return auth1 + uri + "\", response=\"" + Response(method, uri, nc) + "\", qop=auth, nc=" + nc +
           ", cnonce=\"0000abcd\"\r\n";
  };
  // Nothing is sent with credentials before the challenge. The Session header holds 77 alone,
  // without the timeout parameter that came with it.
  const std::vector<std::string> expected = {
      "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: talkline\r\n\r\n",
      "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 2\r\nRequire: www.onvif.org/ver20/backchannel\r\n"
                          "Accept: application/sdp\r\nUser-Agent: talkline\r\n\r\n",
      "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 3\r\n" + line("DESCRIBE", url, "00000001") +
          "Require: www.onvif.org/ver20/backchannel\r\nAccept: application/sdp\r\nUser-Agent: talkline\r\n\r\n",
      "SETUP " + track + " RTSP/1.0\r\nCSeq: 4\r\n" + line("SETUP", track, "00000002") +
          "Require: www.onvif.org/ver20/backchannel\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
          "User-Agent: talkline\r\n\r\n",
      "PLAY " + url + " RTSP/1.0\r\nCSeq: 5\r\n" + line("PLAY", url, "00000003") +
          "Session: 77\r\nRequire: www.onvif.org/ver20/backchannel\r\nUser-Agent: talkline\r\n\r\n",
      "OPTIONS " + url + " RTSP/1.0\r\nCSeq: 6\r\n" + line("OPTIONS", url, "00000004") +
          "Session: 77\r\nUser-Agent: talkline\r\n\r\n",
      "TEARDOWN " + url + " RTSP/1.0\r\nCSeq: 7\r\n" + line("TEARDOWN", url, "00000005") +
          "Session: 77\r\nUser-Agent: talkline\r\n\r\n",
  };
  const std::vector<std::string>& requests = peer.Requests();
  ASSERT_EQ(requests.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(requests[i], expected[i]) << "request " << i;
  // The explicit length 4 is needed because the literal holds zero bytes: the dollar sign, channel
  // 0 and the length 0x000e.
  EXPECT_EQ(peer.Between(), std::string("$\x00\x00\x0e", 4) + std::string(reinterpret_cast<const char*>(rtp), sizeof rtp));
}

}  // namespace
}  // namespace talkline
