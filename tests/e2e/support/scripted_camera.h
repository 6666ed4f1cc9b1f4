// A camera of the test's own on 127.0.0.1 that gives every connection the
// same scripted answer once the request header has come, then either closes
// at once, closes after a while, or keeps the connection and reads what the
// talk sends until the talk closes it.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace e2e {

class ScriptedCamera {
 public:
  enum class After { KeepOpen, Close };
  // closeAfterMs > 0 with KeepOpen: the camera closes that long after its answer.
  ScriptedCamera(std::string answer, After after, int closeAfterMs = 0);
  ~ScriptedCamera();
  ScriptedCamera(const ScriptedCamera&) = delete;
  ScriptedCamera& operator=(const ScriptedCamera&) = delete;

  int Port() const { return port_; }
  int Connections() const { return connections_.load(); }
  long long BodyBytes() const { return bodyBytes_.load(); }

 private:
  void Serve();
  void Handle(int fd);

  std::string answer_;
  After after_;
  int closeAfterMs_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<long long> bodyBytes_{0};
  std::thread thread_;
};

}  // namespace e2e
