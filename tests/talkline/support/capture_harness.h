// Helpers for capture tests: a capture thread run on an installed backend,
// the packets it queued and WAV fixtures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talkline_test {

// Polls cond every 5 ms until it holds or timeoutMs passed.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs);

// Runs CaptureThreadMain on its own thread with a fresh talk state (run flag
// set, empty queue, counters cleared, the capture format in TalkParams).
class CaptureRun {
 public:
  CaptureRun();
  ~CaptureRun();
  void Start();
  // Clears the run flag and joins the thread; returns the milliseconds the
  // thread took to return after the flag was cleared.
  int64_t Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  std::thread thread_;
};

// Pops every queued packet, oldest first.
std::vector<std::vector<uint8_t>> DrainPackets();

// The samples of one channel (0 left, 1 right) of stereo packets, in order.
std::vector<int16_t> Channel(const std::vector<std::vector<uint8_t>>& packets, int channel);
std::vector<int16_t> Channel(const std::vector<uint8_t>& packet, int channel);

// A fresh directory under the test's temporary area.
std::string TempDir();

// Writes a 16-bit PCM WAV with the given header values and interleaved samples.
void WriteWav(const std::string& path, const std::vector<int16_t>& interleaved, uint16_t channels,
              uint32_t rate = 8000, uint16_t bits = 16, uint16_t formatTag = 1);

// The capture's scaling of one sample for a gain (without the hold rule).
int16_t ScaledSample(int16_t sample, int gain);

}  // namespace talkline_test
