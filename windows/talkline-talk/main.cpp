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
#include "tools/common/command_line.h"

namespace {

constexpr char kProgram[] = "talkline-talk";

// Windows calls the console handler on a thread of its own while RunTalk polls this flag on the
// main thread, hence the atomic.
std::atomic<bool> g_interrupted{false};

// Returning TRUE marks the event as handled, so Ctrl+C does not end the process at once; RunTalk
// sees the flag at its next check and the talk is stopped in the normal way.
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
      // Adds a line break unless the text already ends in one. Testing *text first keeps an empty
      // text from being indexed at -1.
      std::fprintf(stderr, "debug: %s%s", text, (*text && text[std::strlen(text) - 1] == '\n') ? "" : "\n");
      break;
    default:
      std::fputs(text, stdout);
      std::fflush(stdout);
      break;
  }
}

// The state is used as an index, so the names must stay in the order of the library's values 0 to
// 3; the same goes for SenderStateName.
const char* CaptureStateName(int32_t s) {
  static const char* const names[] = {"not started", "capturing", "recovering", "ended"};
  return s >= 0 && s <= 3 ? names[s] : "?";
}

const char* SenderStateName(int32_t s) {
  static const char* const names[] = {"not started", "connecting", "streaming", "ended"};
  return s >= 0 && s <= 3 ? names[s] : "?";
}

// Returns false when the loaded library has no status call or the call does not return 1; *st must
// not be relied on then.
bool Status(const TalklineLibrary& lib, talkline_talk_status* st) {
  if (!lib.getTalkStatus) return false;
  *st = talkline_talk_status{};
  // The structure carries its own size for the library, so this has to come after the clearing
  // above and before the call.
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
    // Without a readable status, the line falls back to the plain running flag.
    std::printf("%5.1f s  talk running: %d\n", elapsed, static_cast<int>(lib.isTalkFunctionRunning()));
  }
  std::fflush(stdout);
}


int Fail(const std::string& message, int exitCode) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return exitCode;
}

// It differs from the exit codes 2 and 3 that ReadPassword and PrepareLibrary return, so wmain can
// pass any other result straight on.
constexpr int kGoOn = -1;  // a step's result when the run goes on

// The arguments as UTF-8, for the shared parser.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
  return args;
}

// The Digest password: the first line of --password-file, else TALKLINE_PASSWORD.
int ReadPassword(const TalkOptions& o, std::string* password) {
  password->clear();
  // Without a file or the variable the password stays empty and the run goes on; a file that
  // cannot be opened ends it with exit code 2.
  if (o.passwordFile.empty()) {
    const wchar_t* env = _wgetenv(L"TALKLINE_PASSWORD");
    if (env) *password = Utf8(env);
    return kGoOn;
  }
  FILE* f = _wfopen(Wide(o.passwordFile).c_str(), L"rb");
  if (!f) return Fail("cannot read the password file " + o.passwordFile, 2);
  // At most the first 256 bytes of the file are read, so the first line has to fit in them.
  char line[256];
  size_t n = std::fread(line, 1, sizeof line, f);
  std::fclose(f);
  std::string text(line, n);
  // Unlike a plain memset, this call is not removed by the compiler when the buffer is not read
  // again.
  SecureZeroMemory(line, sizeof line);
  *password = text.substr(0, text.find_first_of("\r\n"));
  std::fill(text.begin(), text.end(), '\0');
  return kGoOn;
}

// Loads talkline.dll, registers the notice handler and chooses the source.
int PrepareLibrary(const TalkOptions& o, TalklineLibrary* lib) {
  std::string error;
  if (!lib->Load(o.dll.empty() ? ProgramFolder() + L"talkline.dll" : o.dll, &error)) return Fail(error, 3);
  // With messageBoxes set, no handler is registered and PrintNotice is not used.
  if (!o.messageBoxes && lib->setNoticeHandler) lib->setNoticeHandler(PrintNotice, nullptr);
  // Returning before the next test lets a library without setCaptureSource still be used as long
  // as no source was asked for.
  if (o.source.empty()) return kGoOn;
  if (!lib->setCaptureSource) return Fail("this talkline.dll has no choice of capture source", 2);
  if (lib->setCaptureSource(o.source.c_str()) != 1) return Fail("capture source \"" + o.source + "\" cannot be used", 2);
  return kGoOn;
}

// The start call; returns the tick it was made at.
ULONGLONG StartTalk(const TalkOptions& o, const TalklineLibrary& lib, const std::string& password) {
  // A negative gain means none was chosen and leaves the library's volume untouched.
  if (o.gain >= 0) lib.setPlayVol(o.gain);
  const auto* dir = reinterpret_cast<const talkline_char16*>(o.recordDir.c_str());
  const int record = o.recordDir.empty() ? 0 : 1;
  if (!o.quiet) {
    std::printf("talking to %s:%d over %s%s\n", o.host.c_str(), o.port, o.udp ? "UDP" : "HTTP",
                o.seconds > 0 ? "" : " (Ctrl+C ends the talk)");
    std::fflush(stdout);
  }
  // Taken before the call, so the time spent inside it counts towards --seconds and the elapsed
  // times shown.
  ULONGLONG start = GetTickCount64();
  if (o.udp)
    lib.sendClient(1, o.host.c_str(), o.port, o.codec, o.codecOption, record, dir);
  else
    lib.sendClient2(1, o.host.c_str(), o.port, o.codec, o.codecOption, record, dir, o.user.c_str(), password.c_str());
  return start;
}

// Talks for --seconds or until Ctrl+C with a status line a second; true once audio was sent.
bool RunTalk(const TalkOptions& o, const TalklineLibrary& lib, ULONGLONG start) {
  bool streamed = false;
  ULONGLONG nextReport = start + 1000;
  // A length of 0 or less runs until Ctrl+C. Otherwise seconds become milliseconds, 2.5 giving
  // 2500; as the test comes round about every 50 ms, the talk can run over by roughly that much.
  while (!g_interrupted.load() && (o.seconds <= 0 || GetTickCount64() - start < o.seconds * 1000)) {
    Sleep(50);
    talkline_talk_status st;
    // Once set, the flag stays set, whatever later status calls return.
    if (Status(lib, &st) && st.bytesSent > 0) streamed = true;
    if (GetTickCount64() >= nextReport) {
      if (!o.quiet) PrintStatus(lib, (GetTickCount64() - start) / 1000.0);
      // Advancing by a fixed step keeps the reports on whole seconds from the start: one printed
      // at 1040 ms is followed by one due at 2000 ms, not 2040.
      nextReport += 1000;
    }
  }
  // Gives a closing status, which is also the sole one for a talk shorter than a second.
  if (!o.quiet) PrintStatus(lib, (GetTickCount64() - start) / 1000.0);
  return streamed;
}

// The stop call, then the wait for both threads (at most 10 s).
bool StopTalk(const TalkOptions& o, const TalklineLibrary& lib) {
  // A first argument of 0 stops where StartTalk passed 1 to start; the choice of function must
  // follow the same transport.
  if (o.udp)
    lib.sendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  else
    lib.sendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  ULONGLONG stopAt = GetTickCount64();
  // The stop call alone does not show that the threads are done, so their state is polled every 20
  // ms; false after 10 s makes wmain exit with 4 and skip the report.
  while (lib.areAllThreadsStop() != 1) {
    if (GetTickCount64() - stopAt > 10000) return false;
    Sleep(20);
  }
  return true;
}

int Report(const TalkOptions& o, const TalklineLibrary& lib, ULONGLONG start, bool streamed) {
  if (!o.quiet) std::printf("talk stopped after %.1f s\n", (GetTickCount64() - start) / 1000.0);
  talkline_talk_status st;
  // Without a status there is no count to judge the talk by, so the result is 0.
  if (!Status(lib, &st)) return 0;
  // Catches audio sent after RunTalk's last look, as in a very short talk.
  if (st.bytesSent > 0) streamed = true;
  if (!o.quiet)
    std::printf("captured %llu bytes, sent %llu bytes\n", static_cast<unsigned long long>(st.bytesCaptured),
                static_cast<unsigned long long>(st.bytesSent));
  return streamed ? 0 : Fail("no audio reached the camera", 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args = Utf8Arguments(argc, argv);
  std::vector<char*> argp;
  // argp points into the strings of args, so args must not be changed or destroyed while the
  // parser uses the pointers. The null added below ends the list as in a normal argv.
  for (auto& a : args) argp.push_back(&a[0]);
  argp.push_back(nullptr);
  TalkOptions o;
  std::string error;
  if (!ParseTalkOptions(argc, argp.data(), &o, &error)) return camtalk_tools::UsageError(kProgram, error);
  if (o.help) {
    std::fputs(kTalkUsage, stdout);
    return 0;
  }
  if (o.version) return camtalk_tools::PrintVersion(kProgram);

  TalklineLibrary lib;
  int rc = PrepareLibrary(o, &lib);
  if (rc != kGoOn) return rc;
  // The driver check ends the run here, before a password is read or a talk started, and gives its
  // answer as exit status too.
  if (o.checkDriver) {
    int32_t ready = lib.isAudioDriverReady();
    std::printf("audio driver ready: %d\n", static_cast<int>(ready));
    return ready == 1 ? 0 : 1;
  }
  std::string password;
  // UDP has no login, so neither the password file nor the variable is looked at for it.
  if (!o.udp && (rc = ReadPassword(o, &password)) != kGoOn) return rc;

  // Installed before the start call, so a Ctrl+C during that call is remembered and RunTalk ends
  // at its first test.
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  ULONGLONG start = StartTalk(o, lib, password);
  // Nothing below needs the password, so it is overwritten as soon as the start call has returned
  // and not kept for the length of the talk.
  std::fill(password.begin(), password.end(), '\0');
  bool streamed = RunTalk(o, lib, start);
  if (!StopTalk(o, lib)) return Fail("the talk's threads did not stop within 10 s", 4);
  return Report(o, lib, start, streamed);
}
