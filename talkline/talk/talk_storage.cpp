// The process-wide storage of talkline, defined in one place so that its
// teardown at unload runs in a known order: the unload guard, defined last,
// is destroyed first and stops a running talk before anything it uses goes.
#include <cstdio>
#include <mutex>

#include "talkline/platform/notice.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "talkline/talk/worker_threads.h"

namespace talkline {

TalkParams g_talkParams{};
Credentials g_credentials{};
TalkState g_talkState;
std::atomic<int> g_liveWorkers{0};
PacketQueue g_packetQueue;
TalkCounters g_talkCounters;

namespace {
std::mutex g_reasonLock;
char g_httpReason[64] = {};
char g_rtspCodec[32] = {};
}  // namespace

void SetHttpAnswer(int32_t status, const char* reason) {
  {
    std::lock_guard<std::mutex> hold(g_reasonLock);
    std::snprintf(g_httpReason, sizeof g_httpReason, "%s", reason ? reason : "");
  }
  g_talkCounters.httpStatus.store(status, std::memory_order_relaxed);
}

void CopyHttpReason(char* out, size_t size) {
  if (!out || size == 0) return;
  std::lock_guard<std::mutex> hold(g_reasonLock);
  std::snprintf(out, size, "%s", g_httpReason);
}

void SetRtspSession(int32_t payloadType, int32_t timeoutS, const char* codec) {
  {
    std::lock_guard<std::mutex> hold(g_reasonLock);
    std::snprintf(g_rtspCodec, sizeof g_rtspCodec, "%s", codec ? codec : "");
    for (char& c : g_rtspCodec) {  // the camera's text: no control bytes in the status
      if (c && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)) c = '?';
    }
  }
  g_talkCounters.rtspPayloadType.store(payloadType, std::memory_order_relaxed);
  g_talkCounters.rtspSessionTimeout.store(timeoutS, std::memory_order_relaxed);
}

void CopyRtspCodec(char* out, size_t size) {
  if (!out || size == 0) return;
  std::lock_guard<std::mutex> hold(g_reasonLock);
  std::snprintf(out, size, "%s", g_rtspCodec);
}

void ResetTalkCounters() {
  for (auto* f : {&g_talkCounters.captureStage, &g_talkCounters.senderStage, &g_talkCounters.senderEnd,
                  &g_talkCounters.lastPeak, &g_talkCounters.authenticated, &g_talkCounters.closedByCamera})
    f->store(0, std::memory_order_relaxed);
  g_talkCounters.captureOverruns.store(0, std::memory_order_relaxed);
  SetHttpAnswer(0, "");
  SetRtspSession(-1, 0, "");
  for (auto* f : {&g_talkCounters.bytesCaptured, &g_talkCounters.packetsCaptured, &g_talkCounters.bytesSent,
                  &g_talkCounters.datagramsSent})
    f->store(0, std::memory_order_relaxed);
}

namespace {

constexpr int kUnloadWaitMs = 5000;

// At unload (dlclose or process exit) a running talk is stopped and its
// threads are waited for, bounded, then joined, so none of them is left
// running code or using storage that is about to go. In talkline.dll this
// finds no thread to wait for: while a worker runs it holds the DLL loaded,
// so FreeLibrary unloads it only after the last one has ended, and at
// process exit the system has ended them all (DllMain clears the count).
//
// Every blocking point of the threads watches the stop, so the wait ends in
// well under its bound. Should a thread still run past it, the unload goes
// on waiting (saying so in a debug line) rather than let the library be
// unmapped under it: a reference taken on the library at this point (say
// RTLD_NODELETE) would not help, as glibc has chosen to unmap it before any
// destructor runs.
struct UnloadGuard {
  ~UnloadGuard() {
    if (TalkRuns()) g_talkState.runFlag.store(0, std::memory_order_relaxed);
    if (WaitForWorkers(kUnloadWaitMs)) return;
    DebugLine("Unload: %d worker thread(s) still run %d ms after the stop; waiting for them before the "
              "library goes.\n",
              g_liveWorkers.load(std::memory_order_acquire), kUnloadWaitMs);
    while (!WaitForWorkers(kUnloadWaitMs)) {
    }
  }
};

}  // namespace

// The guard is made by the first start call, after every global of the
// library has been constructed, so that at unload it is destroyed (and joins
// the threads) before any storage they use, whatever file defines it.
void ArmUnloadGuard() { static UnloadGuard guard; }

}  // namespace talkline
