// The run's stop: raised by SIGINT or SIGTERM (or by the run itself), read by
// every loop, wait and FFmpeg interrupt callback of ocula-watch.
#pragma once

#include <atomic>

namespace ocula_watch {

class StopFlag {
 public:
  // Safe in a signal handler.
  void Raise(int signal = 0) {
    signal_.store(signal, std::memory_order_relaxed);
    raised_.store(true, std::memory_order_release);
  }
  bool raised() const { return raised_.load(std::memory_order_acquire); }
  int signal() const { return signal_.load(std::memory_order_relaxed); }  // 0 when none raised it

  // Sleeps up to `seconds`, waking within 20 ms of a stop; true when stopped.
  bool WaitFor(double seconds) const;

 private:
  std::atomic<bool> raised_{false};
  std::atomic<int> signal_{0};
};

// The process's stop, raised by SIGINT and SIGTERM once InstallStopSignals ran
// (which also ignores SIGPIPE, so a closed pipe is a write error, not a kill).
StopFlag& RunStop();
void InstallStopSignals();

}  // namespace ocula_watch
