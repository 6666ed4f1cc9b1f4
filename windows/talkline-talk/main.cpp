// talkline-talk.exe: a talk from the microphone to a camera through
// talkline.dll, for trying a setup on Windows and for the tests under Wine.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "talk_options.h"
#include "talkline_library.h"

namespace {

std::atomic<bool> g_interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD) {
  g_interrupted.store(true);
  return TRUE;
}

void TALKLINE_CALL PrintNotice(int kind, const char* caption, const char* text, void*) {
  switch (kind) {
    case TALKLINE_NOTICE_ERROR_BOX:
    case TALKLINE_NOTICE_BOX:
      std::fprintf(stderr, "message box \"%s\": %s\n", caption, text);
      break;
    case TALKLINE_NOTICE_DEBUG:
      std::fprintf(stderr, "debug: %s%s", text, (*text && text[std::strlen(text) - 1] == '\n') ? "" : "\n");
      break;
    default:
      std::fputs(text, stdout);
      std::fflush(stdout);
      break;
  }
}

const char* CaptureStateName(int32_t s) {
  static const char* const names[] = {"not started", "capturing", "recovering", "ended"};
  return s >= 0 && s <= 3 ? names[s] : "?";
}

const char* SenderStateName(int32_t s) {
  static const char* const names[] = {"not started", "connecting", "streaming", "ended"};
  return s >= 0 && s <= 3 ? names[s] : "?";
}

bool Status(const TalklineLibrary& lib, talkline_talk_status* st) {
  if (!lib.getTalkStatus) return false;
  *st = talkline_talk_status{};
  st->size = sizeof *st;
  return lib.getTalkStatus(st) == 1;
}

void PrintStatus(const TalklineLibrary& lib, double elapsed) {
  talkline_talk_status st;
  if (Status(lib, &st)) {
    std::printf("%5.1f s  capture %-11s sender %-11s captured %llu B  sent %llu B  peak %d\n", elapsed,
                CaptureStateName(st.captureState), SenderStateName(st.senderState),
                static_cast<unsigned long long>(st.bytesCaptured), static_cast<unsigned long long>(st.bytesSent),
                static_cast<int>(st.peakLevel));
  } else {
    std::printf("%5.1f s  talk running: %d\n", elapsed, static_cast<int>(lib.isTalkFunctionRunning()));
  }
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  TalkOptions o;
  bool help = false;
  std::string error;
  if (!ParseTalkOptions(args, &o, &help, &error)) {
    std::fprintf(stderr, "talkline-talk: %s\n%s", error.c_str(), TalkUsage());
    return 2;
  }
  if (help) {
    std::fputs(TalkUsage(), stdout);
    return 0;
  }

  TalklineLibrary lib;
  if (!lib.Load(o.dll.empty() ? ProgramFolder() + L"talkline.dll" : o.dll, &error)) {
    std::fprintf(stderr, "talkline-talk: %s\n", error.c_str());
    return 3;
  }
  if (!o.messageBoxes && lib.setNoticeHandler) lib.setNoticeHandler(PrintNotice, nullptr);
  if (!o.source.empty()) {
    if (!lib.setCaptureSource) {
      std::fprintf(stderr, "talkline-talk: this talkline.dll has no choice of capture source\n");
      return 2;
    }
    if (lib.setCaptureSource(o.source.c_str()) != 1) {
      std::fprintf(stderr, "talkline-talk: capture source \"%s\" cannot be used\n", o.source.c_str());
      return 2;
    }
  }
  if (o.checkDriver) {
    int32_t ready = lib.isAudioDriverReady();
    std::printf("audio driver ready: %d\n", static_cast<int>(ready));
    return ready == 1 ? 0 : 1;
  }
  if (o.gain >= 0) lib.setPlayVol(o.gain);

  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  std::wstring recordDir = o.recordDir;
  const auto* dir = reinterpret_cast<const talkline_char16*>(recordDir.c_str());
  const int record = recordDir.empty() ? 0 : 1;
  std::printf("talking to %s:%d over %s%s\n", o.host.c_str(), o.port, o.udp ? "UDP" : "HTTP",
              o.seconds > 0 ? "" : " (Ctrl+C ends the talk)");
  std::fflush(stdout);

  ULONGLONG start = GetTickCount64();
  if (o.udp)
    lib.sendClient(1, o.host.c_str(), o.port, o.codec, o.codecOption, record, dir);
  else
    lib.sendClient2(1, o.host.c_str(), o.port, o.codec, o.codecOption, record, dir, o.user.c_str(),
                    o.password.c_str());

  bool streamed = false;
  ULONGLONG nextReport = start + 1000;
  while (!g_interrupted.load() && (o.seconds <= 0 || GetTickCount64() - start < o.seconds * 1000)) {
    Sleep(50);
    talkline_talk_status st;
    if (Status(lib, &st) && st.bytesSent > 0) streamed = true;
    if (GetTickCount64() >= nextReport) {
      PrintStatus(lib, (GetTickCount64() - start) / 1000.0);
      nextReport += 1000;
    }
  }
  PrintStatus(lib, (GetTickCount64() - start) / 1000.0);

  if (o.udp)
    lib.sendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  else
    lib.sendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  ULONGLONG stopAt = GetTickCount64();
  while (lib.areAllThreadsStop() != 1) {
    if (GetTickCount64() - stopAt > 10000) {
      std::fprintf(stderr, "talkline-talk: the talk's threads did not stop within 10 s\n");
      return 4;
    }
    Sleep(20);
  }
  std::printf("talk stopped after %.1f s\n", (GetTickCount64() - start) / 1000.0);
  talkline_talk_status st;
  if (Status(lib, &st)) {
    if (st.bytesSent > 0) streamed = true;
    std::printf("captured %llu bytes, sent %llu bytes\n", static_cast<unsigned long long>(st.bytesCaptured),
                static_cast<unsigned long long>(st.bytesSent));
    if (!streamed) {
      std::fprintf(stderr, "talkline-talk: no audio reached the camera\n");
      return 1;
    }
  }
  return 0;
}
