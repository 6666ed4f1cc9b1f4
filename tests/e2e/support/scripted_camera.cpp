/*
 * Listens on a loopback port chosen by the kernel and serves one connection at a time on its own
 * thread. Serve accepts and counts, Handle reads the header, sends the answer and then closes or
 * keeps reading. Waits are cut into 50 ms polls so that stop_ is noticed soon, and the counters
 * are atomic because the test reads them from another thread.
 */
#include "e2e/support/scripted_camera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Also true on hangup or error; the following recv or accept4 then reports it without blocking.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

}  // namespace

ScriptedCamera::ScriptedCamera(std::string answer, After after, int closeAfterMs)
    : answer_(std::move(answer)), after_(after), closeAfterMs_(closeAfterMs) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure no thread starts and Port() stays 0.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 8) != 0)
    return;
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedCamera::~ScriptedCamera() {
  stop_ = true;
  // The thread must be finished before the listening socket it polls is closed.
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void ScriptedCamera::Serve() {
  while (!stop_) {
    if (!Readable(listenFd_, 50)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    Handle(fd);
    ::close(fd);
  }
}

void ScriptedCamera::Handle(int fd) {
  // The request header: up to a blank line, CR LF LF included.
  std::string header;
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (!stop_ && Clock::now() < until && header.find("\r\n\n") == std::string::npos &&
         header.find("\r\n\r\n") == std::string::npos) {
    if (!Readable(fd, 50)) continue;
    char c;
    // One byte at a time, so nothing behind the header is swallowed and bodyBytes_ counts from the
    // first body byte.
    if (::recv(fd, &c, 1, 0) != 1) return;
    header.push_back(c);
  }
  ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
  if (after_ == After::Close) return;
  // Without a positive delay the deadline is the clock's maximum, so only the peer or stop_ ends
  // the loop.
  const auto closeAt = closeAfterMs_ > 0 ? Clock::now() + std::chrono::milliseconds(closeAfterMs_)
                                         : Clock::time_point::max();
  char buffer[4096];
  while (!stop_ && Clock::now() < closeAt) {
    if (!Readable(fd, 50)) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    bodyBytes_ += n;
  }
}

}  // namespace e2e
