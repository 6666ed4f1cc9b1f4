#include "tools/ocula-watch/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace ocula_watch {

namespace {
constexpr int kBarWidth = 40;
}

ProgressBar::ProgressBar(double totalSeconds) : total_(totalSeconds), enabled_(totalSeconds > 0 && isatty(2)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(double seconds, long frames) {
  if (!enabled_) return;
  lastSeconds_ = seconds;
  lastFrames_ = frames;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  Draw(seconds, frames);
}

void ProgressBar::Draw(double seconds, long frames) {
  double share = std::clamp(seconds / total_, 0.0, 1.0);
  int filled = static_cast<int>(share * kBarWidth + 0.5);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '-');
  std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s  %ld frames", bar.c_str(), static_cast<int>(share * 100 + 0.5),
               seconds, total_, frames);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  if (!enabled_ || !drawn_) return;
  Draw(lastSeconds_, lastFrames_);
  std::fprintf(stderr, "\n");
  drawn_ = false;
  enabled_ = false;
}

}  // namespace ocula_watch
