/*
 * Plays a camera on a loopback port: it accepts connections one at a time on its own thread, sends
 * a scripted answer and records what arrives. Run and Serve write to connections_ under lock_ and
 * signal changed_, on which the WaitFor functions sleep. Waits for the socket are short, so stop_
 * is noticed soon.
 */
#include "tests/talkline/support/loopback_camera.h"

#include <algorithm>
#include <chrono>

namespace talkline_test {
namespace {

// Waits up to 20 ms for s to be readable.
bool Readable(loopback::Handle s) { return loopback::WaitReadable(s, 20); }

// A header may also end with a bare newline after its last CRLF, besides the usual blank line.
bool HeaderDone(const std::string& h) {
  size_t n = h.size();
  return (n >= 3 && h.compare(n - 3, 3, "\r\n\n") == 0) || (n >= 4 && h.compare(n - 4, 4, "\r\n\r\n") == 0);
}

}  // namespace

LoopbackCamera::LoopbackCamera(std::vector<CameraReply> replies) : replies_(std::move(replies)) {
  // Run indexes with size() - 1, which needs at least one reply.
  if (replies_.empty()) replies_.emplace_back();
  // Opened before the thread starts, so port_ is set when the constructor returns.
  listener_ = loopback::OpenTcpListener(&port_);
  thread_ = std::thread([this] { Run(); });
}

LoopbackCamera::~LoopbackCamera() {
  stop_ = true;
  // The thread still uses the listener, so it must end before the close.
  thread_.join();
  loopback::Close(listener_);
}

void LoopbackCamera::Run() {
  while (!stop_) {
    if (listener_ == loopback::kNoSocket) return;
    if (!Readable(listener_)) continue;
    const loopback::Handle connection = loopback::Accept(listener_);
    if (connection == loopback::kNoSocket) continue;
    size_t index;
    {
      std::lock_guard<std::mutex> hold(lock_);
      index = connections_.size();
      connections_.emplace_back();
    }
    changed_.notify_all();
    // The last reply repeats: with two replies, the third connection gets the second one again.
    Serve(connection, replies_[std::min(index, replies_.size() - 1)], index);
    loopback::Close(connection);
    {
      std::lock_guard<std::mutex> hold(lock_);
      connections_[index].closed = true;
    }
    changed_.notify_all();
  }
}

void LoopbackCamera::Serve(loopback::Handle connection, const CameraReply& reply, size_t index) {
  std::string header;
  char c;
  while (!stop_ && !HeaderDone(header)) {
    if (!Readable(connection)) continue;
    // One byte at a time, so no body byte is swallowed with the header.
    if (loopback::Recv(connection, &c, 1) != 1) return;
    header.push_back(c);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    connections_[index].request = header;
  }
  changed_.notify_all();
  if (!reply.answer.empty()) loopback::Send(connection, reply.answer.data(), reply.answer.size());
  if (reply.closeAfterAnswer) return;
  size_t bodyBytes = 0;
  char buffer[4096];
  while (!stop_ && bodyBytes < reply.closeAfterBody) {
    if (!Readable(connection)) continue;
    // Caps the read so that the recorded body stops exactly at closeAfterBody.
    size_t want = std::min(sizeof buffer, reply.closeAfterBody - bodyBytes);
    const long n = loopback::Recv(connection, buffer, want);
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

// Returns a copy, which the thread cannot change; an index out of range gives an empty record.
CameraConnection LoopbackCamera::Connection(size_t i) {
  std::lock_guard<std::mutex> hold(lock_);
  return i < connections_.size() ? connections_[i] : CameraConnection{};
}

// pred runs with lock_ held, so it must read connections_ directly; calling Connection or
// ConnectionCount would lock again.
template <typename Pred>
bool LoopbackCamera::WaitFor(Pred pred, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), pred);
}

bool LoopbackCamera::WaitForConnections(size_t n, int timeoutMs) {
  return WaitFor([&] { return connections_.size() >= n; }, timeoutMs);
}

bool LoopbackCamera::WaitForBody(size_t i, size_t bytes, int timeoutMs) {
  // The index test comes first because that connection may not have been made yet.
  return WaitFor([&] { return i < connections_.size() && connections_[i].body.size() >= bytes; }, timeoutMs);
}

bool LoopbackCamera::WaitForClosed(size_t i, int timeoutMs) {
  return WaitFor([&] { return i < connections_.size() && connections_[i].closed; }, timeoutMs);
}

}  // namespace talkline_test
