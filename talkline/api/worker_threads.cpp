/*
 * Runs worker threads and keeps each handle until its entry function has returned. Start counts a
 * worker in before launching it and joins finished ones under the lock; the thread marks itself
 * returned, then counts itself out. Wait polls TalkRuns until it is false or the time is up, and
 * joins only on request.
 */
#include "talkline/api/worker_threads.h"

#include <chrono>
#include <exception>

#include "talkline/api/talk_params.h"
#include "talkline/api/talk_state.h"
#include "talkline/platform/notice.h"

namespace talkline {

// A thread still joinable is detached, because destroying a joinable std::thread would terminate
// the process.
WorkerThreads::~WorkerThreads() {
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.detach();
}

void WorkerThreads::JoinReturned() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->returned.load(std::memory_order_acquire)) {
      // It has left its entry point; join waits only for its last instructions.
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerThreads::Start(ThreadEntry entry, const char* name) {
  // Raised before the thread exists, so a quick worker cannot lower the count first; a failed
  // start takes it back below.
  g_liveWorkers.fetch_add(1, std::memory_order_acq_rel);
  const char* failure = nullptr;
  try {
    std::lock_guard<std::mutex> hold(lock_);
    JoinReturned();
    // The thread keeps a reference to this element, which must stay in place until the thread is
    // joined.
    Worker& w = workers_.emplace_back();
    try {
      w.thread = std::thread([entry, &w] {
        entry(&g_talkParams);
        w.returned.store(true, std::memory_order_release);
        g_liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
      });
    } catch (...) {
      workers_.pop_back();
      throw;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (failure) {
    g_liveWorkers.fetch_sub(1, std::memory_order_acq_rel);
    DebugLine("Cannot start the %s thread: %s\n", name, failure);
  }
}

bool WorkerThreads::Wait(int timeoutMs, bool join) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (TalkRuns()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!join) return true;
  try {
    std::lock_guard<std::mutex> hold(lock_);
    JoinReturned();
  } catch (...) {
    // A lock or join failure leaves the threads detached at unload; the count
    // already says they have returned.
  }
  return true;
}

void StartWorker(ThreadEntry entry, const char* name) {
  ArmUnloadGuard();
  g_workerThreads.Start(entry, name);
}

bool WaitForWorkers(int timeoutMs, bool join) { return g_workerThreads.Wait(timeoutMs, join); }

}  // namespace talkline
