// TalkState: the process-wide flags and capture gain, each one value read
// and written whole (atomic loads and stores, no ordering relied upon), and
// the count of live worker threads that defines "a talk runs".
#pragma once

#include <atomic>
#include <cstdint>

namespace talkline {

struct TalkState {
  std::atomic<int32_t> captureGain{25};  // 0..100, 50 = unity
  std::atomic<uint8_t> runFlag{1};       // 1 at load
  std::atomic<uint8_t> senderAlive{0};
  std::atomic<uint8_t> captureAlive{0};
  std::atomic<int32_t> rtpMode{0};       // AudioRecord_SetRtpMode; read by the next start
};

extern TalkState g_talkState;

// Raised before a worker thread starts, lowered as it returns.
extern std::atomic<int> g_liveWorkers;

inline bool RunFlag() { return g_talkState.runFlag.load(std::memory_order_relaxed) != 0; }

// True from a start call until both of its worker threads have returned.
inline bool TalkRuns() { return g_liveWorkers.load(std::memory_order_acquire) > 0; }

}  // namespace talkline
