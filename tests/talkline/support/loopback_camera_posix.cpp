#include "talkline/support/loopback_camera_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace talkline_test {
namespace {

// Waits up to 20 ms for fd to be readable.
bool Readable(int fd) {
  // A poll error counts as not readable, so callers simply go round their loop again and check
  // stop_.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 20) > 0;
}

// Accepts a blank line sent as a bare "\n" as well as one sent as "\r\n". Only the end of h is
// tested, so it has to be called after each added byte.
bool HeaderDone(const std::string& h) {
  size_t n = h.size();
  return (n >= 3 && h.compare(n - 3, 3, "\r\n\n") == 0) || (n >= 4 && h.compare(n - 4, 4, "\r\n\r\n") == 0);
}

}  // namespace

LoopbackCamera::LoopbackCamera(std::vector<CameraReply> replies) : replies_(std::move(replies)) {
  // At least one reply must exist, since Run computes replies_.size() - 1, which would wrap around
  // on an empty list. The default reply stays silent and keeps the connection open.
  if (replies_.empty()) replies_.emplace_back();
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, so bind picks a free one and getsockname below reads back which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 8);
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, because Run uses listenFd_ and replies_ at once.
  thread_ = std::thread([this] { Run(); });
}

LoopbackCamera::~LoopbackCamera() {
  stop_ = true;
  // The join comes before the close, so the thread never polls a closed descriptor.
  thread_.join();
  ::close(listenFd_);
}

void LoopbackCamera::Run() {
  while (!stop_) {
    if (!Readable(listenFd_)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    size_t index;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Only this thread adds entries and none are removed, so index stays valid for the whole
      // connection.
      index = connections_.size();
      connections_.emplace_back();
    }
    changed_.notify_all();
    // With two replies, connections 0 and 1 get their own, and connection 5 gets min(5, 1) = 1,
    // the last one.
    Serve(fd, replies_[std::min(index, replies_.size() - 1)], index);
    ::close(fd);
    {
      std::lock_guard<std::mutex> hold(lock_);
      connections_[index].closed = true;
    }
    changed_.notify_all();
  }
}

void LoopbackCamera::Serve(int fd, const CameraReply& reply, size_t index) {
  std::string header;
  char c;
  while (!stop_ && !HeaderDone(header)) {
    if (!Readable(fd)) continue;
    // One byte at a time, so that nothing after the blank line is swallowed into the header. If
    // the client hangs up first, request stays empty.
    if (::recv(fd, &c, 1, 0) != 1) return;
    header.push_back(c);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    connections_[index].request = header;
  }
  changed_.notify_all();
  if (!reply.answer.empty()) ::send(fd, reply.answer.data(), reply.answer.size(), MSG_NOSIGNAL);
  if (reply.closeAfterAnswer) return;
  size_t bodyBytes = 0;
  char buffer[4096];
  while (!stop_ && bodyBytes < reply.closeAfterBody) {
    if (!Readable(fd)) continue;
    // Never reads past the limit: with closeAfterBody at 5000, a first read of 4096 leaves at most
    // 904 for the next. The default limit in effect never ends the loop.
    size_t want = std::min(sizeof buffer, reply.closeAfterBody - bodyBytes);
    ssize_t n = ::recv(fd, buffer, want, 0);
    if (n <= 0) return;
    bodyBytes += static_cast<size_t>(n);
    {
      std::lock_guard<std::mutex> hold(lock_);
      connections_[index].body.append(buffer, static_cast<size_t>(n));
    }
    changed_.notify_all();
  }
}

size_t LoopbackCamera::ConnectionCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return connections_.size();
}

CameraConnection LoopbackCamera::Connection(size_t i) {
  std::lock_guard<std::mutex> hold(lock_);
  // Returns a copy, so the caller can inspect it while the thread goes on; an index not yet
  // reached gives an empty record.
  return i < connections_.size() ? connections_[i] : CameraConnection{};
}

template <typename Pred>
bool LoopbackCamera::WaitFor(Pred pred, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate runs with lock_ held, so it must read connections_ directly; calling
  // ConnectionCount or Connection from it would lock the mutex twice. It is tested before the
  // first wait too, so a condition already met returns at once.
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), pred);
}

bool LoopbackCamera::WaitForConnections(size_t n, int timeoutMs) {
  return WaitFor([&] { return connections_.size() >= n; }, timeoutMs);
}

bool LoopbackCamera::WaitForBody(size_t i, size_t bytes, int timeoutMs) {
  return WaitFor([&] { return i < connections_.size() && connections_[i].body.size() >= bytes; }, timeoutMs);
}

bool LoopbackCamera::WaitForClosed(size_t i, int timeoutMs) {
  return WaitFor([&] { return i < connections_.size() && connections_[i].closed; }, timeoutMs);
}

}  // namespace talkline_test
