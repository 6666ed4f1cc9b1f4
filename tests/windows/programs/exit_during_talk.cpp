// A host that ends its process during a talk: it loads talkline.dll, starts
// a UDP talk to the discard port on loopback from a generated tone, waits
// until the capture runs, and then returns from main with the exit code it
// was given, without waiting for the talk.
//
//   exit_during_talk.exe DLL MODE CODE
//     MODE talking   returns while the talk runs
//          unloaded  calls FreeLibrary first (the talk's threads keep the DLL)
//          stopping  makes the stop call and returns at once, while the
//                    threads are ending
//          stopped   makes the stop call, waits until AreAllThreadsStop says
//                    1, calls FreeLibrary and returns while the threads
//                    are leaving (the way a careful host ends)
// Exit codes 90 and up: the setup failed (reported on standard error).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "talkline.h"

namespace {

int Fail(int code, const char* what) {
  std::fprintf(stderr, "exit_during_talk: %s\n", what);
  return code;
}

template <typename F>
bool Resolve(HMODULE module, F& f, const char* name) {
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return f != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail(90, "usage: exit_during_talk DLL talking|unloaded|stopping|stopped CODE");
  const char* mode = argv[2];
  const int code = std::atoi(argv[3]);
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) return Fail(91, "LoadLibrary failed");
  decltype(&AudioRecord_SendClient) sendClient;
  decltype(&AudioRecord_SetCaptureSource) setCaptureSource;
  decltype(&AudioRecord_GetTalkStatus) getTalkStatus;
  decltype(&AreAllThreadsStop) areAllThreadsStop;
  if (!Resolve(module, sendClient, "AudioRecord_SendClient") ||
      !Resolve(module, setCaptureSource, "AudioRecord_SetCaptureSource") ||
      !Resolve(module, getTalkStatus, "AudioRecord_GetTalkStatus") ||
      !Resolve(module, areAllThreadsStop, "AreAllThreadsStop"))
    return Fail(92, "an export is missing");
  if (setCaptureSource("tone:440") != 1) return Fail(93, "the tone source was refused");

  // Record 0, and a directory that does not exist: nothing is written.
  sendClient(1, "127.0.0.1", 9, 0, 0, 0, u"C:\\camtalk-no-such-dir");
  talkline_talk_status status{};
  status.size = sizeof status;
  for (int i = 0; i < 2000 && (getTalkStatus(&status) != 1 || status.packetsCaptured == 0); ++i) Sleep(10);
  if (status.packetsCaptured == 0) return Fail(94, "the capture did not run");
  if (areAllThreadsStop() != 0) return Fail(95, "the talk is not running");

  if (std::strcmp(mode, "unloaded") == 0) {
    if (!FreeLibrary(module)) return Fail(96, "FreeLibrary failed");
  } else if (std::strcmp(mode, "stopping") == 0) {
    sendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  } else if (std::strcmp(mode, "stopped") == 0) {
    sendClient(0, nullptr, 0, 0, 0, 0, nullptr);
    for (int i = 0; i < 2000 && areAllThreadsStop() != 1; ++i) Sleep(10);
    if (areAllThreadsStop() != 1) return Fail(97, "the talk did not stop");
    if (!FreeLibrary(module)) return Fail(96, "FreeLibrary failed");
  } else if (std::strcmp(mode, "talking") != 0) {
    return Fail(90, "unknown mode");
  }
  return code;
}
