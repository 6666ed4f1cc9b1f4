// The worker threads of a talk on the platform's own threads. A started
// thread runs entry(arg), lowers `live` by one as its last use of the
// library's storage, and then leaves the library's code in the platform's
// safe way:
//  - Linux (worker_thread_posix.cpp): the library keeps each thread and
//    joins it once it has returned (at the next start or wait), so that once
//    the unload guard has waited for the count no thread is left inside the
//    library's code.
//  - Windows (worker_thread_win32.cpp): each thread holds a reference on the
//    DLL, taken before the thread is created and dropped by its very last
//    call (FreeLibraryAndExitThread), so the DLL is never unmapped under it;
//    nothing waits for it under the loader lock, and nothing joins it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace talkline {

using ThreadEntry = uint32_t (*)(void* arg);

constexpr size_t kThreadFailureChars = 128;

// Starts one thread. When none can be started it returns false with the
// reason in `failure`, and `live` is left as it was. Never throws.
bool StartWorkerThread(ThreadEntry entry, void* arg, std::atomic<int>& live,
                       char (&failure)[kThreadFailureChars]) noexcept;

// Joins the threads that have returned, where the platform keeps them
// (Linux); the Windows threads need no join. Never throws.
void JoinReturnedWorkerThreads() noexcept;

}  // namespace talkline
