// The talk exports: start and stop of a talk (UDP, HTTP, RTSP), its flags,
// the capture gain and the speaker volume, and the thin hand-overs to the
// driver check and G.711.
#include <chrono>
#include <mutex>
#include <thread>

#include "talkline.h"
#include "talkline/api/catch_all.h"
#include "talkline/api/text_field.h"
#include "talkline/capture/capture_thread.h"
#include "talkline/capture/device_selection.h"
#include "talkline/codec/g711.h"
#include "talkline/platform/notice.h"
#include "talkline/platform/system_audio.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "talkline/talk/worker_threads.h"
#include "talkline/transport/http_sender.h"
#include "talkline/transport/rtsp_sender.h"
#include "talkline/transport/rtsp_url.h"
#include "talkline/transport/udp_sender.h"

namespace talkline {
namespace {

// Serialises start calls made from several host threads, so TalkParams is
// never written by two of them at once. Stop calls do not take it.
std::mutex g_startLock;

constexpr int kEarlierTalkWaitMs = 5000;

void SleepAtLeast(std::chrono::milliseconds wait) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

// Which sender thread a start call starts.
enum class TalkTransport { Udp, Http, Rtsp };

void StartTalk(TalkTransport transport, const char* host, int32_t port, int32_t codec, int32_t codecOption, int32_t record,
               const char16_t* recordDir, const char* userName, const char* password) {
  std::lock_guard<std::mutex> hold(g_startLock);
  if (TalkRuns()) {
    // An earlier talk's threads still run: stop it and wait for them, so
    // TalkParams is never rewritten under running threads.
    g_talkState.runFlag.store(0, std::memory_order_relaxed);
    if (!WaitForWorkers(kEarlierTalkWaitMs)) {
      DebugLine("Start refused: the threads of the earlier talk have not ended.\n");
      return;
    }
  }
  // The credentials only for the talks that log in; the UDP talk clears them.
  const bool login = transport != TalkTransport::Udp;
  CopyTextField(g_credentials.userName, sizeof g_credentials.userName, login ? userName : nullptr);
  CopyTextField(g_credentials.password, sizeof g_credentials.password, login ? password : nullptr);
  CopyTextField(g_talkParams.host, sizeof g_talkParams.host, host);
  g_talkParams.port = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
  g_talkParams.codec = codec;
  g_talkParams.codecOption = codecOption;
  g_talkParams.recordFlag = record >= 1 ? 1 : 0;
  CopyTextField16(g_talkParams.recordDir, sizeof g_talkParams.recordDir / sizeof(char16_t), recordDir);
  g_talkParams.format = kCaptureFormat;
  g_talkParams.rtpMode = g_talkState.rtpMode.load(std::memory_order_relaxed);
  ResetTalkCounters();
  // The capture runs for a second before the sender starts, so the sender
  // finds audio queued once it has connected.
  g_talkState.runFlag.store(1, std::memory_order_relaxed);
  StartWorker(CaptureThreadMain, "capture");
  SleepAtLeast(std::chrono::milliseconds(1000));
  switch (transport) {
    case TalkTransport::Udp: StartWorker(UdpSenderThreadMain, "UDP sender"); break;
    case TalkTransport::Http: StartWorker(HttpSenderThreadMain, "HTTP sender"); break;
    case TalkTransport::Rtsp: StartWorker(RtspSenderThreadMain, "RTSP sender"); break;
  }
}

void StopTalk() { g_talkState.runFlag.store(0, std::memory_order_relaxed); }

void StartRtspTalk(const char* url, const char* userName, const char* password) {
  // A URL that would not fit is refused, not cut: a cut URL names another
  // resource. So is one the talk could not use.
  RtspUrl parsed;
  const RtspUrlError error = ParseRtspUrl(url, &parsed);
  if (error != RtspUrlError::None) {
    DebugLine("RTSP talk not started: %s.\n", RtspUrlErrorText(error));
    return;
  }
  StartTalk(TalkTransport::Rtsp, url, 0, 0, 0, 0, nullptr, userName, password);
}

}  // namespace
}  // namespace talkline

using namespace talkline;

extern "C" {

TALKLINE_API void TALKLINE_CALL AudioRecord_SendClient(int32_t command, const char* host, int32_t port,
                                                       int32_t codec, int32_t codecOption, int32_t record,
                                                       const talkline_char16* recordDir) {
  CatchAll([&] {
    if (command != 1) return StopTalk();
    StartTalk(TalkTransport::Udp, host, port, codec, codecOption, record, recordDir, nullptr, nullptr);
  });
}

TALKLINE_API void TALKLINE_CALL AudioRecord_SendClient2(int32_t command, const char* host, int32_t port,
                                                        int32_t codec, int32_t codecOption, int32_t record,
                                                        const talkline_char16* recordDir, const char* userName,
                                                        const char* password) {
  CatchAll([&] {
    if (command != 1) return StopTalk();
    StartTalk(TalkTransport::Http, host, port, codec, codecOption, record, recordDir, userName, password);
  });
}

TALKLINE_API void TALKLINE_CALL AudioRecord_SendClientRtsp(int32_t command, const char* url, const char* userName,
                                                           const char* password) {
  CatchAll([&] {
    if (command != 1) return StopTalk();
    StartRtspTalk(url, userName, password);
  });
}

TALKLINE_API void TALKLINE_CALL util_PCM2G711_muLaw(unsigned char* out, const int16_t* in, int32_t count) {
  CatchAll([&] {
    if (count <= 0 || !out || !in) return;
    EncodeMuLawBuffer(out, in, static_cast<size_t>(count));
  });
}

TALKLINE_API int32_t TALKLINE_CALL IsTalkFunctionRunning(void) {
  return CatchAll(0, [] { return RunFlag() ? 1 : 0; });
}

TALKLINE_API int32_t TALKLINE_CALL IsAudioDriverReady(void) {
  return CatchAll(0, [] { return AudioDriverReady(); });
}

TALKLINE_API int32_t TALKLINE_CALL SetPlayVol(int32_t gain) {
  return CatchAll(1, [&] {
    if (gain >= 0 && gain <= 100) g_talkState.captureGain.store(gain, std::memory_order_relaxed);
    return 1;
  });
}

// The system's mixer, not the capture source's: a file, tone or silence
// source has no speaker of its own. A mixer that refuses the value is not
// reported.
TALKLINE_API int32_t TALKLINE_CALL SetMixerVol(int32_t volume) {
  return CatchAll(1, [&] {
    SetSystemSpeakerVolume(static_cast<uint32_t>(volume));
    return 1;
  });
}

TALKLINE_API int32_t TALKLINE_CALL AreAllThreadsStop(void) {
  return CatchAll(0, [] {
    bool stopped = g_talkState.runFlag.load(std::memory_order_relaxed) == 0 &&
                   g_talkState.senderAlive.load(std::memory_order_relaxed) == 0 &&
                   g_talkState.captureAlive.load(std::memory_order_relaxed) == 0;
    return stopped ? 1 : 0;
  });
}

}  // extern "C"
