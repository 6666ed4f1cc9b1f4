#include "tools/camsim/http_receiver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace camsim {
namespace {

constexpr size_t kMaxRequestHeader = 16384;
constexpr int kPollMs = 50;

using Clock = std::chrono::steady_clock;

bool Expired(const std::atomic<bool>& stop, Clock::time_point deadline) {
  return stop.load() || Clock::now() >= deadline;
}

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

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::string PeerText(const sockaddr_storage& a) {
  char host[NI_MAXHOST], serv[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return FormatAddress(host, std::atoi(serv));
}

void SendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

}  // namespace

struct HttpReceiver::Request {
  std::string method, target, version;
  std::string authorization;  // empty when absent
  bool hasAuthorization = false;
};

HttpReceiver::~HttpReceiver() {
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool HttpReceiver::Open(const HttpConfig& config, std::string* error) {
  config_ = config;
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
  for (addrinfo* a = info; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 8) != 0) {
      why = std::strerror(errno);
      ::close(fd);
      continue;
    }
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
    if (config_.once && talkEnded) break;
  }
}

bool HttpReceiver::ReadRequest(int fd, const std::atomic<bool>& stop, Clock::time_point deadline, Request* request) {
  std::string header;
  while (!HeaderComplete(header)) {
    if (Expired(stop, deadline) || header.size() >= kMaxRequestHeader) return false;
    if (!Readable(fd)) continue;
    char c;
    if (::recv(fd, &c, 1, 0) != 1) return false;
    header.push_back(c);
  }
  size_t lineEnd = header.find('\n');
  std::string requestLine = Trim(header.substr(0, lineEnd));
  size_t s1 = requestLine.find(' ');
  size_t s2 = requestLine.find(' ', s1 == std::string::npos ? s1 : s1 + 1);
  if (s1 == std::string::npos || s2 == std::string::npos) return false;
  request->method = requestLine.substr(0, s1);
  request->target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  request->version = requestLine.substr(s2 + 1);
  size_t p = lineEnd + 1;
  while (p < header.size()) {
    size_t e = header.find('\n', p);
    if (e == std::string::npos) e = header.size();
    std::string line = Trim(header.substr(p, e - p));
    p = e + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "authorization") {
      request->authorization = Trim(line.substr(colon + 1));
      request->hasAuthorization = true;
    }
  }
  return true;
}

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
  if (verifier_) {
    std::string why = "no credentials";
    bool ok = false;
    if (request.hasAuthorization) {
      ok = verifier_->Verify(request.authorization, request.method, request.target, &why);
    }
    if (!ok) {
      if (request.hasAuthorization && summary->auth != AuthResult::Ok) summary->auth = AuthResult::Failed;
      std::fprintf(stderr, "camsim: connection %d from %s: POST %s challenged (%s)\n", n, peer.c_str(),
                   request.target.c_str(), why.c_str());
      SendText(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + verifier_->NewChallenge() +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return request.hasAuthorization;
    }
    summary->auth = AuthResult::Ok;
    std::fprintf(stderr, "camsim: connection %d from %s: POST %s authenticated as %s\n", n, peer.c_str(),
                 request.target.c_str(), config_.user.c_str());
  } else {
    std::fprintf(stderr, "camsim: connection %d from %s: POST %s accepted\n", n, peer.c_str(),
                 request.target.c_str());
  }
  SendText(fd, "HTTP/1.1 200 OK\r\nServer: camsim\r\n\r\n");
  ReceiveBody(fd, stop, deadline, wav, summary);
  return true;
}

void HttpReceiver::ReceiveBody(int fd, const std::atomic<bool>& stop, Clock::time_point deadline, WavWriter* wav,
                               Summary* summary) {
  const auto start = Clock::now();
  uint8_t buffer[4096];
  std::vector<int16_t> samples(sizeof buffer);
  uint64_t bytes = 0;
  while (!Expired(stop, deadline)) {
    if (!Readable(fd)) continue;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    DecodeG711(config_.law, buffer, static_cast<size_t>(got), samples.data());
    std::string error;
    if (wav && wav->IsOpen() && !wav->Append(samples.data(), static_cast<size_t>(got), &error)) {
      std::fprintf(stderr, "camsim: %s\n", error.c_str());
      wav->Close();
    }
    bytes += static_cast<uint64_t>(got);
    summary->bodyBytes += static_cast<uint64_t>(got);
  }
  summary->seconds += std::chrono::duration<double>(Clock::now() - start).count();
  std::fprintf(stderr, "camsim: connection %d: %llu body bytes\n", summary->connections,
               static_cast<unsigned long long>(bytes));
}

}  // namespace camsim
