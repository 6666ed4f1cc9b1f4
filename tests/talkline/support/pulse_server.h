// A private PulseAudio server for tests of the ALSA backend without sound
// hardware: a null sink and a pipe source at 8000 Hz, two channels, s16le,
// fed in real time, reached through ALSA's pulse plugin as the PCM kAlsaPcm;
// its null sink is ALSA's default mixer.
#pragma once

#if !defined(_WIN32)

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace talkline_test {

class PulseServer {
 public:
  // The ALSA PCM that reaches this server's pipe source.
  static constexpr const char* kAlsaPcm = "talkline_test_pulse";

  PulseServer() = default;
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server and points this process's ALSA configuration at it;
  // feeds silence from then on. Empty on success, else what went wrong.
  std::string Start();

  // Plays interleaved stereo samples into the pipe source in real time,
  // then silence again.
  void Play(const std::vector<int16_t>& stereo);

  // True once everything given to Play has been written into the pipe.
  bool Played();

  // Stops the feed and the server (by its process id).
  void Stop();

 private:
  void Feed();

  std::string root_;
  pid_t pid_ = -1;
  std::thread feeder_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<int16_t> pending_;
  size_t pendingAt_ = 0;
};

}  // namespace talkline_test

#endif
