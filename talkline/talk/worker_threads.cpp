/*
 * Starts worker threads and polls for their end, with g_liveWorkers as the link between the two.
 */
#include "talkline/talk/worker_threads.h"

#include <chrono>
#include <thread>

#include "talkline/platform/notice.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"

namespace talkline {

void StartWorker(ThreadEntry entry, const char* name) {
  ArmUnloadGuard();
  // Counted before the thread is created, so TalkRuns cannot miss a worker that is just starting.
  g_liveWorkers.fetch_add(1, std::memory_order_acq_rel);
  char failure[kThreadFailureChars];
  if (!StartWorkerThread(entry, &g_talkParams, g_liveWorkers, failure)) {
    // Takes the count back, or WaitForWorkers would wait for a thread that does not exist.
    g_liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
    DebugLine("Cannot start the %s thread: %s\n", name, failure);
  }
}

bool WaitForWorkers(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (TalkRuns()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  JoinReturnedWorkerThreads();
  return true;
}

}  // namespace talkline
