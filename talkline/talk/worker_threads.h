// The start of a talk's worker threads and the wait for their end. Each
// entry point takes the address of TalkParams and returns 0 when it ends.
#pragma once

#include <cstdint>

#include "talkline/platform/worker_thread.h"

namespace talkline {

// Starts a worker thread running entry(&g_talkParams), counted in
// g_liveWorkers for as long as it runs. A thread that cannot be created
// raises a debug notice and is simply missing from the talk. Never throws.
void StartWorker(ThreadEntry entry, const char* name);

// Makes sure that unloading the library stops a running talk and joins its
// threads before any of the library's storage is destroyed (StartWorker calls it).
void ArmUnloadGuard();

// Waits up to timeoutMs for every worker thread to return; true if they did.
// Threads that have returned are then joined where the platform keeps them.
bool WaitForWorkers(int timeoutMs);

}  // namespace talkline
