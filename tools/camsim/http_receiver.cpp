/*
 * Serves POST requests one connection at a time and decodes their G.711 bodies into a WAV file.
 * Open has to succeed before Run, which accepts connections and hands each to Serve; that reads
 * the header, refuses or challenges the request, or passes the socket on to ReceiveBody. The
 * verifier outlives a connection because a 401 closes it and the client answers the challenge on a
 * new one. The Summary likewise adds up over all connections. Waiting is done in short polls, so
 * the loops notice the stop flag and the deadline.
 */
#include "tools/camsim/http_receiver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace camsim {
namespace {

constexpr size_t kMaxRequestHeader = 16384;
// The longest single wait, and so roughly the delay before a quiet loop sees stop or the deadline.
constexpr int kPollMs = 50;

using Clock = std::chrono::steady_clock;

bool Expired(const std::atomic<bool>& stop, Clock::time_point deadline) {
  return stop.load() || Clock::now() >= deadline;
}

// Also true on a hang-up or socket error, which the recv that follows then reports. A time-out or
// an interrupted poll gives false, and the callers go round again.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, kPollMs) > 0;
}

// A header ends with a blank line; the talk client ends its own with CR LF LF.
bool HeaderComplete(const std::string& h) {
  auto endsWith = [&](const char* tail) {
    size_t n = std::strlen(tail);
    return h.size() >= n && h.compare(h.size() - n, n, tail) == 0;
  };
  return endsWith("\r\n\r\n") || endsWith("\r\n\n") || endsWith("\n\n");
}

// CR counts as blank, so lines split at LF lose the CR of their CR LF here.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The numeric flags keep getnameinfo from asking DNS, which could hold up the accept loop.
std::string PeerText(const sockaddr_storage& a) {
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return FormatAddress(host, std::atoi(serv));
}

// Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and end
// the process.
void SendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

}  // namespace

// Filled by ReadRequest. A framing error is carried along instead of failing the read, so that
// Serve can still answer with 400.
struct HttpReceiver::Request {
  std::string method, target, version;
  std::string authorization;  // empty when absent
  bool hasAuthorization = false;
  BodyHeaders body;
  bool framingOk = true;
  std::string framingError;
};

HttpReceiver::~HttpReceiver() {
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool HttpReceiver::Open(const HttpConfig& config, std::string* error) {
  config_ = config;
  // Serve takes the mere presence of verifier_ as the sign that credentials are demanded.
  if (config_.demandAuth) verifier_ = std::make_unique<DigestVerifier>(config_.user, config_.realm, config_.password);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* info = nullptr;
  std::string port = std::to_string(config_.listen.port);
  int rc = getaddrinfo(config_.listen.host.c_str(), port.c_str(), &hints, &info);
  if (rc != 0) {
    *error = "cannot resolve " + config_.listen.host + ": " + gai_strerror(rc);
    return false;
  }
  std::string why = "no address";
  // The first address that both binds and listens wins; if none does, why holds the reason of the
  // last one tried.
  for (addrinfo* a = info; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    // Lets a restarted camsim bind its port while old connections still sit in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
      why = std::strerror(errno);
      ::close(fd);
      continue;
    }
    // Taken from the socket, since a configured port of 0 leaves the choice to the system.
    port_ = BoundPort(fd);
    listenFd_ = fd;
    break;
  }
  freeaddrinfo(info);
  if (listenFd_ < 0) {
    *error = "cannot listen on " + FormatAddress(config_.listen.host, config_.listen.port) + ": " + why;
    return false;
  }
  return true;
}

void HttpReceiver::Run(const std::atomic<bool>& stop, Clock::time_point deadline, WavWriter* wav, Summary* summary) {
  // Missing stands until a request brings credentials; Serve then turns it into Failed or Ok.
  summary->auth = config_.demandAuth ? AuthResult::Missing : AuthResult::NotAsked;
  while (!Expired(stop, deadline)) {
    if (!Readable(listenFd_)) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++summary->connections;
    bool talkEnded = Serve(fd, PeerText(peer), stop, deadline, wav, summary);
    ::close(fd);
    // A refused method, a bad header or a first challenge does not count as a talk, so with once
    // set the loop goes on waiting.
    if (config_.once && talkEnded) break;
  }
}

bool HttpReceiver::ReadRequest(int fd, const std::atomic<bool>& stop, Clock::time_point deadline, Request* request) {
  std::string header;
  while (!HeaderComplete(header)) {
    if (Expired(stop, deadline) || header.size() >= kMaxRequestHeader) return false;
    if (!Readable(fd)) continue;
    char c;
    // One byte at a time, so that reading stops exactly at the blank line and the first body byte
    // is left in the socket for ReceiveBody or DiscardBody.
    if (::recv(fd, &c, 1, 0) != 1) return false;
    header.push_back(c);
  }
  size_t lineEnd = header.find('\n');
  std::string requestLine = Trim(header.substr(0, lineEnd));
  size_t s1 = requestLine.find(' ');
  // In "POST /a HTTP/1.1" the spaces are at 4 and 7, which makes the target the 2 characters from
  // 5. Without a first space the search starts at npos and finds nothing either.
  size_t s2 = requestLine.find(' ', s1 == std::string::npos ? s1 : s1 + 1);
  if (s1 == std::string::npos || s2 == std::string::npos) return false;
  request->method = requestLine.substr(0, s1);
  request->target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  request->version = requestLine.substr(s2 + 1);
  size_t p = lineEnd + 1;
  BodyHeaderReader framing;
  while (p < header.size()) {
    size_t e = header.find('\n', p);
    if (e == std::string::npos) e = header.size();
    std::string line = Trim(header.substr(p, e - p));
    p = e + 1;
    size_t colon = line.find(':');
    // Skips lines without a colon, the closing blank line among them.
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "authorization") {
      request->authorization = value;
      request->hasAuthorization = true;
    }
    // Gets each header line; the reader ignores the names it has no use for.
    framing.Line(name, value);
  }
  request->framingOk = framing.Finish(&request->body, &request->framingError);
  return true;
}

// Returns whether the connection counts as a talk for once, not whether it succeeded: a body that
// broke off and rejected credentials return true as well.
bool HttpReceiver::Serve(int fd, const std::string& peer, const std::atomic<bool>& stop, Clock::time_point deadline,
                         WavWriter* wav, Summary* summary) {
  const int n = summary->connections;
  Request request;
  if (!ReadRequest(fd, stop, deadline, &request)) {
    std::fprintf(stderr, "camsim: connection %d from %s: no complete request header\n", n, peer.c_str());
    return false;
  }
  if (request.method != "POST") {
    std::fprintf(stderr, "camsim: connection %d from %s: %s %s refused (not POST)\n", n, peer.c_str(),
                 request.method.c_str(), request.target.c_str());
    SendText(fd, "HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\nConnection: close\r\n\r\n");
    return false;
  }
  if (!request.framingOk) {
    std::fprintf(stderr, "camsim: connection %d from %s: POST %s refused (%s)\n", n, peer.c_str(),
                 request.target.c_str(), request.framingError.c_str());
    SendText(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return false;
  }
  const BodyHeaders& body = request.body;
  if (verifier_) {
    std::string why = "no credentials";
    bool ok = false;
    if (request.hasAuthorization) {
      ok = verifier_->Verify(request.authorization, request.method, request.target, &why);
    }
    if (!ok) {
      // A failure does not overwrite an earlier Ok, but a later success replaces Failed. A request
      // without credentials leaves the result alone.
      if (request.hasAuthorization && summary->auth != AuthResult::Ok) summary->auth = AuthResult::Failed;
      std::fprintf(stderr, "camsim: connection %d from %s: POST %s challenged (%s)\n", n, peer.c_str(),
                   request.target.c_str(), why.c_str());
      // Each refusal carries a new nonce, which the client can use on its next connection.
      SendText(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + verifier_->NewChallenge() +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      // A client that waits for 100 Continue sends no body after a refusal.
      if (body.framing != BodyFraming::UntilClose && !body.expectContinue) DiscardBody(fd, body, stop, deadline);
      // A first POST without credentials is the normal start of the Digest exchange, so Run must
      // keep accepting; a rejected answer ends the talk.
      return request.hasAuthorization;
    }
    summary->auth = AuthResult::Ok;
    if (!config_.quiet)
      std::fprintf(stderr, "camsim: connection %d from %s: POST %s authenticated as %s\n", n, peer.c_str(),
                   request.target.c_str(), config_.user.c_str());
  } else if (!config_.quiet) {
    std::fprintf(stderr, "camsim: connection %d from %s: POST %s accepted\n", n, peer.c_str(),
                 request.target.c_str());
  }
  if (body.framing == BodyFraming::UntilClose) {
    // The talk: accepted at once, then an endless body until the close.
    SendText(fd, "HTTP/1.1 200 OK\r\nServer: camsim\r\n\r\n");
    ReceiveBody(fd, body, stop, deadline, wav, summary);
    return true;
  }
  // Sent only after the credentials have passed, so a client that waits for it does not upload a
  // body that would be refused.
  if (body.expectContinue) SendText(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  // A body that breaks off or is malformed gets no final answer, just the close in Run.
  if (ReceiveBody(fd, body, stop, deadline, wav, summary))
    SendText(fd, "HTTP/1.1 200 OK\r\nServer: camsim\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  return true;
}

bool HttpReceiver::ReceiveBody(int fd, const BodyHeaders& body, const std::atomic<bool>& stop,
                               Clock::time_point deadline, WavWriter* wav, Summary* summary) {
  uint8_t buffer[4096];
  std::vector<uint8_t> payload;
  std::vector<int16_t> samples;
  ChunkedDecoder chunked;
  uint64_t bytes = 0;
  uint64_t left = body.framing == BodyFraming::Sized ? body.contentLength : 0;
  // A Content-Length of 0 is complete already; the loop would otherwise wait for bytes that do not
  // come.
  bool complete = body.framing == BodyFraming::Sized && left == 0;
  bool failed = false;
  Clock::time_point first{}, last{};
  while (!complete && !failed && !Expired(stop, deadline)) {
    if (!Readable(fd)) continue;
    size_t want = sizeof buffer;
    // Keeps a sized read inside the body: with 5000 bytes left it asks for 4096, then for at most
    // 904.
    if (body.framing == BodyFraming::Sized && left < want) want = static_cast<size_t>(left);
    ssize_t got = ::recv(fd, buffer, want, 0);
    if (got <= 0) {
      // The close is the regular end only for an UntilClose body; a sized or chunked one has been
      // cut short.
      complete = body.framing == BodyFraming::UntilClose;
      break;
    }
    payload.clear();
    if (body.framing == BodyFraming::Chunked) {
      size_t used = 0;
      ChunkedDecoder::Status st = chunked.Feed(buffer, static_cast<size_t>(got), &payload, &used);
      if (st == ChunkedDecoder::Status::Error) {
        std::fprintf(stderr, "camsim: connection %d: bad chunked body (%s)\n", summary->connections,
                     chunked.Why().c_str());
        failed = true;
      }
      // False after an Error too, so a malformed body is not reported as complete.
      complete = st == ChunkedDecoder::Status::Done;
    } else {
      payload.assign(buffer, buffer + got);
      if (body.framing == BodyFraming::Sized) {
        left -= static_cast<uint64_t>(got);
        complete = left == 0;
      }
    }
    // A piece can hold nothing but chunk framing, which must not touch the samples or the times.
    if (payload.empty()) continue;
    const auto now = Clock::now();
    // bytes is raised only at the end of the pass, so this sets the start on the first payload
    // alone.
    if (bytes == 0) first = now;
    last = now;
    samples.resize(payload.size());
    DecodeG711(config_.law, payload.data(), payload.size(), samples.data());
    std::string error;
    // A failed write does not end the connection: the rest of the body is still read and counted.
    if (wav && wav->IsOpen() && !wav->Append(samples.data(), samples.size(), &error)) {
      std::fprintf(stderr, "camsim: %s\n", error.c_str());
      wav->Close();
    }
    bytes += payload.size();
    summary->bodyBytes += payload.size();
  }
  // The body's own time: from its first byte to its last.
  if (bytes > 0) summary->seconds += std::chrono::duration<double>(last - first).count();
  // A talk ended by stop or the deadline also leaves complete false, so its line is printed even
  // when quiet.
  const char* how = complete ? "" : " (the body did not end as its header said)";
  if (!config_.quiet || !complete)
    std::fprintf(stderr, "camsim: connection %d: %llu body bytes%s\n", summary->connections,
                 static_cast<unsigned long long>(bytes), how);
  return complete;
}

// Reads and drops the body of a challenged request. Closing a socket with unread data makes TCP
// send a reset, which can destroy the 401 before the client has read it.
void HttpReceiver::DiscardBody(int fd, const BodyHeaders& body, const std::atomic<bool>& stop,
                               Clock::time_point deadline) {
  // At most a few seconds of a client that goes quiet, and a bounded amount.
  constexpr uint64_t kMaxDiscard = 64u << 20;
  const auto quietLimit = std::chrono::seconds(2);
  uint8_t buffer[4096];
  std::vector<uint8_t> payload;
  ChunkedDecoder chunked;
  // For a chunked body left stays at the limit and total does the bounding; the decoder finds the
  // real end.
  uint64_t left = body.framing == BodyFraming::Sized ? body.contentLength : kMaxDiscard;
  uint64_t total = 0;
  // Restarted with each piece received, so a slow client that keeps sending is not cut off after 2
  // seconds.
  auto lastByte = Clock::now();
  while (left > 0 && total < kMaxDiscard && !Expired(stop, deadline) && Clock::now() - lastByte < quietLimit) {
    if (!Readable(fd)) continue;
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof buffer));
    ssize_t got = ::recv(fd, buffer, want, 0);
    if (got <= 0) return;
    lastByte = Clock::now();
    total += static_cast<uint64_t>(got);
    if (body.framing == BodyFraming::Sized) {
      left -= static_cast<uint64_t>(got);
    } else {
      // Emptied each time, so discarding a long body does not use up memory.
      payload.clear();
      size_t used = 0;
      // Both Done and Error end the discarding: after bad framing the end of the body can no
      // longer be found.
      if (chunked.Feed(buffer, static_cast<size_t>(got), &payload, &used) != ChunkedDecoder::Status::More) return;
    }
  }
}

}  // namespace camsim
