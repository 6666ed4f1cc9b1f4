#include "talkline/api/worker_threads.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "talkline/api/talk_params.h"
#include "talkline/api/talk_state.h"
#include "talkline/platform/notice.h"

namespace talkline {

void StartWorker(ThreadEntry entry, const char* name) {
  g_liveWorkers.fetch_add(1, std::memory_order_acq_rel);
  try {
    std::thread([entry] {
      entry(&g_talkParams);
      g_liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
    }).detach();
  } catch (const std::exception& e) {
    g_liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
    DebugLine("Cannot start the %s thread: %s\n", name, e.what());
  }
}

bool WaitForWorkers(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (TalkRuns()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace talkline
