// Linux: std::thread workers that the library keeps and joins. The start
// call of a talk keeps no handle, but the library does: a thread that has
// returned is joined (at the next start or wait), so that at dlclose no
// thread is still inside the library's code once the unload guard has
// waited for the count.
#include <cstdio>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

#include "talkline/platform/worker_thread.h"

namespace talkline {
namespace {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() {  // detaches what could not be joined
    for (Worker& w : workers_)
      if (w.thread.joinable()) w.thread.detach();
  }

  void Start(ThreadEntry entry, void* arg, std::atomic<int>& live) {
    std::lock_guard<std::mutex> hold(lock_);
    JoinReturned();
    Worker& w = workers_.emplace_back();
    try {
      w.thread = std::thread([entry, arg, &live, &w] {
        entry(arg);
        w.returned.store(true, std::memory_order_release);
        live.fetch_sub(1, std::memory_order_acq_rel);
      });
    } catch (...) {
      workers_.pop_back();
      throw;
    }
  }

  void JoinAllReturned() {
    std::lock_guard<std::mutex> hold(lock_);
    JoinReturned();
  }

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> returned{false};
  };

  void JoinReturned() {  // with lock_ held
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

  std::mutex lock_;
  std::list<Worker> workers_;  // a list: a running thread holds its node's address
};

// Constructed before the first start call, so the unload guard (made by that
// call) is destroyed, and has joined the threads, before this is.
WorkerThreads g_workerThreads;

}  // namespace

bool StartWorkerThread(ThreadEntry entry, void* arg, std::atomic<int>& live,
                       char (&failure)[kThreadFailureChars]) noexcept {
  try {
    g_workerThreads.Start(entry, arg, live);
    return true;
  } catch (const std::exception& e) {
    std::snprintf(failure, sizeof failure, "%s", e.what());
  } catch (...) {
    std::snprintf(failure, sizeof failure, "unknown error");
  }
  return false;
}

void JoinReturnedWorkerThreads() noexcept {
  try {
    g_workerThreads.JoinAllReturned();
  } catch (...) {
    // A lock or join failure leaves the threads detached at unload; the count
    // already says they have returned.
  }
}

}  // namespace talkline
