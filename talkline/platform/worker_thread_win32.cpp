// Windows: each worker is a plain CreateThread thread that holds a reference
// on the module it runs in (talkline.dll, or the program that links the
// library statically) for as long as it runs.
//
// The reference is taken by the starter, before the thread exists, so there
// is no moment in which the thread runs unpinned code; the thread drops it
// with FreeLibraryAndExitThread, which leaves the module's code for good
// before the reference goes. A host's FreeLibrary during a talk therefore
// never unmaps code that a worker runs: the DLL stays loaded until the last
// worker has ended, and it is that worker's FreeLibrary that unloads it. No
// one waits for a worker under the loader lock.
//
// Not std::thread: that is winpthreads here, linked into the DLL, and its
// thread start routine runs DLL code after the thread's function returns.
// With CreateThread the call of FreeLibraryAndExitThread is the last thing
// the thread does in the module's code; what runs after it (the thread
// detach notifications) runs under the loader lock, which keeps the module
// mapped until they are done or skips a module that has gone.
#include <windows.h>

#include <cstdio>
#include <new>

#include "talkline/platform/worker_thread.h"

namespace talkline {
namespace {

struct ThreadStart {
  ThreadEntry entry;
  void* arg;
  std::atomic<int>* live;
  HMODULE module;  // the reference this thread holds
};

DWORD WINAPI WorkerThreadMain(void* param) {
  const ThreadStart start = *static_cast<ThreadStart*>(param);
  delete static_cast<ThreadStart*>(param);
  start.entry(start.arg);
  start.live->fetch_sub(1, std::memory_order_acq_rel);
  FreeLibraryAndExitThread(start.module, 0);
  return 0;  // not reached
}

}  // namespace

bool StartWorkerThread(ThreadEntry entry, void* arg, std::atomic<int>& live,
                       char (&failure)[kThreadFailureChars]) noexcept {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&WorkerThreadMain)), &self)) {
    std::snprintf(failure, sizeof failure, "cannot hold the library loaded (error %lu)",
                  static_cast<unsigned long>(GetLastError()));
    return false;
  }
  ThreadStart* start = new (std::nothrow) ThreadStart{entry, arg, &live, self};
  if (!start) {
    FreeLibrary(self);  // the caller's own reference keeps the module loaded
    std::snprintf(failure, sizeof failure, "out of memory");
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, WorkerThreadMain, start, 0, nullptr);
  if (!thread) {
    DWORD error = GetLastError();
    delete start;
    FreeLibrary(self);
    std::snprintf(failure, sizeof failure, "CreateThread failed (error %lu)", static_cast<unsigned long>(error));
    return false;
  }
  CloseHandle(thread);  // the talk keeps no handle; the thread ends by itself
  return true;
}

void JoinReturnedWorkerThreads() noexcept {}

}  // namespace talkline
