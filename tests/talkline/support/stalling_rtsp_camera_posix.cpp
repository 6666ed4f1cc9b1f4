/*
 * Acts as an RTSP camera for one connection at a time, on a single thread. Run accepts and calls
 * Serve directly; Serve splits the incoming bytes into interleaved frames and requests, and Answer
 * writes each reply and decides whether it is the one to stall. RTP datagrams are counted by
 * whichever of Run and Serve is polling. The request counts are shared with the test under lock_,
 * the byte and datagram counts through atomics.
 */
#include "tests/talkline/support/stalling_rtsp_camera_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace talkline_test {
namespace {

const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=stall\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\na=control:*\r\n"
    "m=audio 0 RTP/AVP 0\r\na=control:trackID=1\r\na=rtpmap:0 PCMU/8000\r\na=sendonly\r\n";

// The value of a header in a request ("" when absent).
std::string HeaderValue(const std::string& request, const char* name) {
  // The leading CR LF makes the name match only at the start of a header line, never inside
  // another value. The match is case-sensitive.
  const std::string key = std::string("\r\n") + name + ":";
  size_t at = request.find(key);
  if (at == std::string::npos) return std::string();
  at += key.size();
  while (at < request.size() && request[at] == ' ') ++at;
  return request.substr(at, request.find("\r\n", at) - at);
}

// Opens a loopback socket of the given type on a port the system picks, and listens if it is a
// stream. It returns -1 on failure; *port is written only on success.
int Bound(int type, uint16_t* port) {
  int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (type == SOCK_STREAM) {
    // A small receive buffer (inherited by the accepted socket) fills soon
    // once the camera stops reading.
    int small = 4096;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && ::listen(s, 4) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

}  // namespace

StallingRtspCamera::StallingRtspCamera(RtspStallScript script) : script_(std::move(script)) {
  listener_ = Bound(SOCK_STREAM, &port_);
  rtp_ = Bound(SOCK_DGRAM, &rtpPort_);
  // The thread starts only when both sockets are open, the same condition Listening reports.
  if (listener_ >= 0 && rtp_ >= 0) thread_ = std::thread([this] { Run(); });
}

StallingRtspCamera::~StallingRtspCamera() {
  stop_ = true;
  // Joined before the sockets are closed, so the thread never polls a descriptor that is closed or
  // already reused.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  if (rtp_ >= 0) ::close(rtp_);
}

std::string StallingRtspCamera::Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/live"; }

int StallingRtspCamera::Requests(const std::string& method) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = requests_.find(method);
  return it == requests_.end() ? 0 : it->second;
}

bool StallingRtspCamera::Sleep(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stop_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !stop_;
}

void StallingRtspCamera::Run() {
  while (!stop_) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {rtp_, POLLIN, 0}};
    if (::poll(p, 2, 20) <= 0) continue;
    if (p[1].revents & POLLIN) {
      char datagram[2048];
      if (::recv(rtp_, datagram, sizeof datagram, 0) > 0) ++datagrams_;
    }
    if (p[0].revents & POLLIN) {
      int c = ::accept(listener_, nullptr, nullptr);
      // Serve returns only when the connection ends or the camera stops. Until then nothing is
      // accepted here, which is why Serve polls rtp_ as well.
      if (c >= 0) Serve(c);  // one talk at a time
    }
  }
}

std::string StallingRtspCamera::Answer(const std::string& request, const std::string& method, bool* stall) {
  const std::string cseq = HeaderValue(request, "CSeq");
  const std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
  *stall = !stalled_ && method == script_.stallMethod;
  // Only the first matching request stalls; a repeat of the method is answered normally. Only the
  // camera's thread touches this flag, so it needs no lock.
  if (*stall) stalled_ = true;
  // With an empty answer the send loop in Serve does not run at all.
  if (method == "TEARDOWN") return std::string();  // never answered
  // The length is one less than sizeof, which also counts the array's terminating zero.
  if (method == "DESCRIBE")
    return head + "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sizeof kSdp - 1) +
           "\r\n\r\n" + kSdp;
  if (method == "SETUP") {
    const std::string transport = HeaderValue(request, "Transport");
    if (transport.find("TCP") != std::string::npos) {
      if (script_.udpOnly) return "RTSP/1.0 461 Unsupported Transport\r\nCSeq: " + cseq + "\r\n\r\n";
      return head + "Session: 5150;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
    }
    // "client_port=" is 12 characters long. In "RTP/AVP;unicast;client_port=5000-5001;x" it starts
    // at 16 and the next semicolon is at 37, so 37 - 16 - 12 = 9 characters, "5000-5001", are
    // echoed. Without a later semicolon the rest of the value is taken.
    size_t at = transport.find("client_port=");
    const std::string client =
        at == std::string::npos ? "0-1" : transport.substr(at + 12, transport.find(';', at) - at - 12);
    return head + "Session: 5150;timeout=60\r\nTransport: RTP/AVP;unicast;client_port=" + client +
           ";server_port=" + std::to_string(rtpPort_) + "-" + std::to_string(rtpPort_ + 1) + "\r\n\r\n";
  }
  if (method == "PLAY") return head + "Session: 5150\r\n\r\n";
  if (method == "OPTIONS") return head + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n";
  return head + "\r\n";
}

void StallingRtspCamera::Serve(int c) {
  std::string buffer;
  bool playing = false;
  char chunk[4096];
  while (!stop_) {
    // Interleaved frames, then whole requests, out of what has come.
    for (;;) {
      // A frame is '$', a channel byte and a 16-bit big-endian length, then the payload. It must
      // be recognised before the search for a blank line, because payload bytes could contain one.
      if (!buffer.empty() && buffer[0] == '$') {
        if (buffer.size() < 4) break;
        // Length bytes 0x01 0x40 mean 320 payload bytes, 324 with the header. The casts keep bytes
        // above 0x7F from being sign-extended.
        const size_t length = 4 + ((static_cast<uint8_t>(buffer[2]) << 8) | static_cast<uint8_t>(buffer[3]));
        if (buffer.size() < length) break;
        interleavedBytes_ += length;
        buffer.erase(0, length);
        continue;
      }
      const size_t end = buffer.find("\r\n\r\n");
      if (end == std::string::npos) break;
      // Keeps the CR LF of the last header line, where HeaderValue stops, and drops the blank
      // line. Requests are taken to have no body.
      const std::string request = buffer.substr(0, end + 2);
      buffer.erase(0, end + 4);
      const std::string method = request.substr(0, request.find(' '));
      {
        // Held only for the count, so a test calling Requests does not wait through a dripped
        // answer.
        std::lock_guard<std::mutex> hold(lock_);
        ++requests_[method];
      }
      bool stall = false;
      const std::string answer = Answer(request, method, &stall);
      // Goes on to the next buffered request and skips the playing flag below: a PLAY left
      // unanswered does not stop the reading.
      if (stall && script_.dripMs == 0) continue;  // never answered
      for (size_t i = 0; i < answer.size() && !stop_;) {
        // A stalled answer leaves one byte at a time with a pause after each; any other goes out
        // in one send.
        const size_t n = stall ? 1 : answer.size() - i;
        if (::send(c, answer.data() + i, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
        i += n;
        if (stall) {
          ++stalledBytes_;
          if (!Sleep(script_.dripMs)) break;
        }
      }
      if (method == "PLAY") playing = true;
    }
    // The connection stays open while nothing is taken from it, so the small receive buffer fills
    // and the talk's sends block.
    if (playing && !script_.readWhilePlaying) {
      Sleep(20);
      continue;
    }
    pollfd p[2] = {{c, POLLIN, 0}, {rtp_, POLLIN, 0}};
    if (::poll(p, 2, 20) <= 0) continue;
    if (p[1].revents & POLLIN) {
      char datagram[2048];
      if (::recv(rtp_, datagram, sizeof datagram, 0) > 0) ++datagrams_;
    }
    // A hang-up or error must lead to recv too: its result ends the loop, whereas ignoring the
    // event would make poll return at once again and again.
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(c);
}

}  // namespace talkline_test
