// A scripted camera on a loopback TCP port, for the HTTP channel and sender
// tests: it takes connections one after another, records each request
// header and body, and answers as its script says.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/talkline/support/loopback_socket.h"

namespace talkline_test {

struct CameraReply {
  std::string answer;             // sent once the request header is in; empty: stay silent
  bool closeAfterAnswer = false;  // hang up right after answering
  size_t closeAfterBody = static_cast<size_t>(-1);  // hang up once this many body bytes came
};

struct CameraConnection {
  std::string request;  // the request header, through its blank line
  std::string body;     // what followed it
  bool closed = false;  // this side or the client hung up
};

class LoopbackCamera {
 public:
  // Connection i gets replies[i], the last reply repeating.
  explicit LoopbackCamera(std::vector<CameraReply> replies);
  ~LoopbackCamera();
  LoopbackCamera(const LoopbackCamera&) = delete;
  LoopbackCamera& operator=(const LoopbackCamera&) = delete;

  uint16_t Port() const { return port_; }
  size_t ConnectionCount();
  CameraConnection Connection(size_t i);

  // Each waits up to timeoutMs; false when the condition did not come.
  bool WaitForConnections(size_t n, int timeoutMs = 10000);
  bool WaitForBody(size_t i, size_t bytes, int timeoutMs = 10000);
  bool WaitForClosed(size_t i, int timeoutMs = 10000);

 private:
  void Run();
  void Serve(loopback::Handle connection, const CameraReply& reply, size_t index);
  template <typename Pred>
  bool WaitFor(Pred pred, int timeoutMs);

  std::vector<CameraReply> replies_;
  loopback::Handle listener_ = loopback::kNoSocket;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<CameraConnection> connections_;
  std::thread thread_;
};

}  // namespace talkline_test
