#include "tools/ocula-watch/stop_flag.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ocula_watch {

namespace {

StopFlag g_runStop;

void OnStopSignal(int signal) { g_runStop.Raise(signal); }

}  // namespace

bool StopFlag::WaitFor(double seconds) const {
  using Clock = std::chrono::steady_clock;
  auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (!raised()) {
    auto now = Clock::now();
    if (now >= until) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
  return true;
}

StopFlag& RunStop() { return g_runStop; }

void InstallStopSignals() {
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace ocula_watch
