// The three worker thread entry points and their start. Each entry point
// takes the address of TalkParams and returns 0 when it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

namespace talkline {

using ThreadEntry = uint32_t (*)(void* talkParams);

uint32_t CaptureThreadMain(void* talkParams);    // talkline/capture/capture_thread.cpp
uint32_t UdpSenderThreadMain(void* talkParams);  // talkline/transport/udp_sender.cpp
uint32_t HttpSenderThreadMain(void* talkParams); // talkline/transport/http_sender.cpp

// Starts a worker thread running entry(&g_talkParams), counted in
// g_liveWorkers for as long as it runs. A thread that cannot be created
// raises a debug notice and is simply missing from the talk. Never throws.
void StartWorker(ThreadEntry entry, const char* name);

// Makes sure that unloading the library stops a running talk and joins its
// threads before any of the library's storage is destroyed (StartWorker calls it).
void ArmUnloadGuard();

// Waits up to timeoutMs for every worker thread to return; true if they did.
// Threads that have returned are then joined, unless join is false (on
// Windows the unload runs under the loader lock, where a join would wait
// for ever on a thread that needs that lock to end).
bool WaitForWorkers(int timeoutMs, bool join = true);

// The worker threads of this process. The start call keeps no handle, but
// the library does: a thread that has returned is joined (at the next start
// or wait), so that at unload no thread is still inside the library's code
// after the wait for the threads has ended.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads();  // detaches what could not be joined

  void Start(ThreadEntry entry, const char* name);
  bool Wait(int timeoutMs, bool join);

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> returned{false};
  };
  void JoinReturned();  // with lock_ held

  std::mutex lock_;
  std::list<Worker> workers_;  // a list: a running thread holds its node's address
};

extern WorkerThreads g_workerThreads;

}  // namespace talkline
