// The DLL entry point of talkline.dll. It does nothing at load, under the
// loader lock: the process-wide state is plain static storage, Winsock is
// started by each sender thread and DirectSound by the capture.
//
// A FreeLibrary during a talk does not bring the DLL here: each worker
// thread holds a reference on it until its last instruction (see
// worker_thread_win32.cpp), so the detach of an unload comes only once
// every worker has ended. At process exit, though, Windows has already
// ended every other thread before the library is told to detach, so no
// worker will ever lower the count of live workers; clearing it keeps the
// unload guard (a static destructor, run after this) from waiting for
// threads that are gone.
#include <windows.h>

#include "talkline/talk/talk_state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) talkline::g_liveWorkers.store(0, std::memory_order_release);
  return TRUE;
}
