// A camera on a loopback TCP port that stalls the talk where its script
// says: it answers slowly (one byte per drip), not at all, or stops reading
// so that the talk's TCP window fills. The stop tests and the unload tests
// stop the talk while it stalls there.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talkline_test {

struct StallScript {
  std::string answer;     // sent once the request header is in; empty: stay silent
  int dripMs = 0;         // 0: the answer at once; otherwise one byte per dripMs
  bool closeAfterAnswer = false;
  bool readBody = true;   // false: nothing more is read, so the talk's window fills
};

class StallingCamera {
 public:
  // Connection i gets scripts[i], the last script repeating.
  explicit StallingCamera(std::vector<StallScript> scripts);
  ~StallingCamera();
  StallingCamera(const StallingCamera&) = delete;
  StallingCamera& operator=(const StallingCamera&) = delete;

  uint16_t Port() const { return port_; }
  bool Listening() const { return listener_ >= 0; }
  // Requests whose header has arrived, answer bytes sent, body bytes read.
  size_t Requests() const { return requests_.load(); }
  size_t AnswerBytesSent() const { return answerBytes_.load(); }
  size_t BodyBytes() const { return bodyBytes_.load(); }
  // The camera's own threads: the one that accepts, and one per connection still served.
  int Threads() const { return 1 + serving_count_.load(); }

 private:
  void Run();
  void Serve(int connection, const StallScript& script);
  bool Sleep(int ms);  // false once the camera is being destroyed

  std::vector<StallScript> scripts_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> requests_{0}, answerBytes_{0}, bodyBytes_{0};
  std::atomic<int> serving_count_{0};
  std::mutex lock_;
  std::vector<std::thread> serving_;
  std::thread thread_;
};

}  // namespace talkline_test
