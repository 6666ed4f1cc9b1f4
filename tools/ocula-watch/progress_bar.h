// A progress bar on standard error, redrawn in place when standard error is
// a terminal and at most a few times a second; nothing otherwise.
#pragma once

#include <chrono>

namespace ocula_watch {

class ProgressBar {
 public:
  // total: the input's duration in seconds (0 or less: unknown, no bar).
  explicit ProgressBar(double totalSeconds);
  ~ProgressBar();

  void Update(double seconds, long frames);
  // Draws the last state once more and ends the line.
  void Finish();

 private:
  void Draw(double seconds, long frames);

  double total_;
  bool enabled_;
  bool drawn_ = false;
  double lastSeconds_ = 0;
  long lastFrames_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace ocula_watch
