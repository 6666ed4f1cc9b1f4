// What the stop tests hold a talk to: both worker threads ended within
// 100 ms of the stop call (the sanitizer builds, which run slower and many
// at once, within 2 s), and a polling wait for the state a case stalls in.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace talkline_test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::milliseconds kStopBound{2000};
#else
constexpr std::chrono::milliseconds kStopBound{100};
#endif

// Polls done every 2 ms; false once limit has passed without it.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace talkline_test
