// talkline-talk: talks to a camera through libtalkline, as a camera client
// does: start call, live status, stop call, then wait until both worker
// threads have ended.
#include <signal.h>
#include <unistd.h>
#include <netdb.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "talkline.h"
#include "tools/common/wav_file.h"
#include "tools/talkline-talk/notice_log.h"
#include "tools/talkline-talk/password_source.h"
#include "tools/talkline-talk/status_line.h"
#include "tools/talkline-talk/talk_options.h"

using namespace talkline_talk;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted.store(true); }

constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr double kStopWaitSeconds = 5.0;      // for both threads after the stop call
constexpr double kCaptureCatchUpSeconds = 3;  // for the file to be captured to its end
constexpr double kDrainSeconds = 5.0;         // for the queue to empty after it

int Usage(const std::string& message) {
  std::fprintf(stderr, "talkline-talk: %s\n\n%s", message.c_str(), kTalkUsage);
  return 2;
}

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

talkline_talk_status Status() {
  talkline_talk_status s;
  std::memset(&s, 0, sizeof s);
  s.size = sizeof s;
  AudioRecord_GetTalkStatus(&s);
  return s;
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    int extra;
    if (c < 0x80) cp = c, extra = 0;
    else if ((c >> 5) == 6) cp = c & 0x1F, extra = 1;
    else if ((c >> 4) == 14) cp = c & 0x0F, extra = 2;
    else cp = c & 0x07, extra = 3;
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The HTTP transport connects to a dotted IPv4 address; a name is looked up here.
bool ResolveIpv4(const std::string& host, std::string* address, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    *error = "cannot find an IPv4 address for '" + host + "': " + gai_strerror(rc);
    return false;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  *address = text;
  return true;
}

int ListDevices() {
  struct Found {
    static void Print(const char* source, const char* description, void*) {
      std::printf("  %-28s %s\n", source, description ? description : "");
    }
  };
  std::printf("capture sources (use with --mic NAME for alsa:NAME):\n");
  int n = AudioRecord_ListCaptureSources(&Found::Print, nullptr);
  std::printf("  %-28s %s\n", "file:PATH", "a WAV file (--input)");
  std::printf("  %-28s %s\n", "tone:HZ", "a generated tone (--tone)");
  if (n <= 0) std::printf("(no ALSA capture device found)\n");
  return 0;
}

struct TalkControl {
  bool http;
  HostPort target;
  std::string host;  // as handed to the library
};

void StopCall(const TalkControl& t) {
  if (t.http)
    AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  else
    AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
}

// The reason a talk failed, from the sender's end and the notices; empty when it did not.
std::string FailureReason(const talkline_talk_status& s, const TalkControl& t, bool capturingExpected,
                          const std::vector<std::string>& boxes) {
  std::string where = t.target.host + ":" + std::to_string(t.target.port);
  std::string reason;
  if (s.senderState == TALKLINE_SENDER_ENDED) {
    switch (s.senderEnd) {
      case TALKLINE_END_CONNECT_FAILED:
        reason = t.http ? "the camera at " + where + " could not be reached (no connection)"
                        : "the camera at " + where + " could not be reached (name or socket failed)";
        break;
      case TALKLINE_END_REFUSED:
        reason = "the camera at " + where + " refused the talk" +
                 std::string(t.http ? " (its answer was not accepted, or the login was refused)" : "");
        break;
      case TALKLINE_END_PEER_CLOSED:
        reason = "the camera closed the connection after " + std::to_string(s.bytesSent) + " bytes";
        break;
      case TALKLINE_END_SETUP_FAILED: reason = "the sender could not start"; break;
      default: break;
    }
  }
  if (reason.empty() && capturingExpected && s.captureState == TALKLINE_CAPTURE_ENDED)
    reason = s.packetsCaptured == 0 ? "no audio could be captured (no capture device)" : "the capture device was lost";
  if (!reason.empty() && !boxes.empty()) reason += "; the library said: " + boxes.back();
  return reason;
}

}  // namespace

int main(int argc, char** argv) {
  TalkOptions opt;
  std::string error;
  if (!ParseTalkOptions(argc, argv, &opt, &error)) return Usage(error);
  if (opt.help) {
    std::fputs(kTalkUsage, stdout);
    return 0;
  }
  if (opt.listDevices) return ListDevices();

  TalkControl talk{opt.transport == Transport::Http, opt.target, opt.target.host};
  std::string password, warning;
  if (talk.http) {
    if (!ReadPassword(opt.passwordFile, &password, &error, &warning)) {
      std::fprintf(stderr, "talkline-talk: %s\n", error.c_str());
      return 2;
    }
    if (!warning.empty()) std::fprintf(stderr, "talkline-talk: warning: %s\n", warning.c_str());
    if (!IsIpv4Literal(talk.host)) {
      if (!ResolveIpv4(opt.target.host, &talk.host, &error)) {
        std::fprintf(stderr, "talkline-talk: %s\n", error.c_str());
        return 1;
      }
      if (opt.verbose) std::fprintf(stderr, "talkline-talk: %s is %s\n", opt.target.host.c_str(), talk.host.c_str());
    }
    if (opt.codecOption == 1 && opt.codec == 0)
      std::fprintf(stderr, "talkline-talk: note: the HTTP request names mu-law; the camera must expect A-law\n");
  }

  // The talk's length: --seconds, else the input file's.
  double seconds = opt.seconds;
  bool fileLength = false;
  uint64_t fileFrames = 0;
  if (opt.input == InputKind::File) {
    camtalk_tools::WavInfo info;
    if (!camtalk_tools::ReadWavInfo(opt.inputPath, &info, &error)) {
      std::fprintf(stderr, "talkline-talk: %s\n", error.c_str());
      return 1;
    }
    if (info.sampleRate != 8000) {
      std::fprintf(stderr, "talkline-talk: %s has %d Hz; a talk needs 8000 Hz (sox IN -r 8000 OUT)\n",
                   opt.inputPath.c_str(), info.sampleRate);
      return 1;
    }
    fileFrames = info.frames;
    if (seconds == 0) {
      seconds = static_cast<double>(info.frames) / 8000.0;
      fileLength = true;
    }
  }

  NoticeLog notices(opt.verbose);
  StatusLine status(!talk.http, isatty(2) == 1);
  notices.SetBeforePrint(&StatusLine::ClearThunk, &status);
  notices.Install();

  std::string source = CaptureSource(opt);
  int rc = AudioRecord_SetCaptureSource(source.c_str());
  if (rc != 1) {
    std::fprintf(stderr, "talkline-talk: cannot capture from %s%s\n", source.c_str(),
                 rc == -2 ? " while a talk runs" : "");
    notices.Uninstall();
    return 1;
  }
  if (opt.input == InputKind::Mic && IsAudioDriverReady() != 1) {
    auto boxes = notices.Boxes();
    std::fprintf(stderr, "talkline-talk: the capture device cannot be opened%s%s\n", boxes.empty() ? "" : ": ",
                 boxes.empty() ? "" : boxes.back().c_str());
    notices.Uninstall();
    return 1;
  }
  SetPlayVol(opt.gain);

  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  char length[48] = ", until Ctrl-C";
  if (seconds > 0) std::snprintf(length, sizeof length, ", %.1f s", seconds);
  std::fprintf(stderr, "talkline-talk: talking to %s:%d over %s, %s, from %s, gain %d%s\n", opt.target.host.c_str(),
               opt.target.port, talk.http ? "HTTP" : "UDP", opt.codecName.c_str(), source.c_str(), opt.gain, length);
  Clock::time_point started = Clock::now();
  if (talk.http) {
    AudioRecord_SendClient2(1, talk.host.c_str(), opt.target.port, opt.codec, opt.codecOption, 0, nullptr,
                            opt.user.c_str(), password.c_str());
  } else {
    std::u16string dir = Utf16(opt.recordDir);
    AudioRecord_SendClient(1, talk.host.c_str(), opt.target.port, opt.codec, opt.codecOption,
                           opt.recordDir.empty() ? 0 : 1, opt.recordDir.empty() ? nullptr : dir.c_str());
  }
  std::fill(password.begin(), password.end(), '\0');

  // Talk until Ctrl-C, the end of the duration, or a failure.
  std::string failure;
  talkline_talk_status s = Status();
  for (;;) {
    s = Status();
    double elapsed = Since(started);
    status.Update(elapsed, s);
    failure = FailureReason(s, talk, true, notices.Boxes());
    if (!failure.empty() || g_interrupted.load()) break;
    if (seconds > 0 && elapsed >= seconds) {
      if (!fileLength) break;
      // All of the file must be captured, then sent, before the stop call.
      bool captured = s.bytesCaptured >= fileFrames * 4;
      if (!captured && elapsed < seconds + kCaptureCatchUpSeconds) {
        std::this_thread::sleep_for(kPoll);
        continue;
      }
      if (s.packetsQueued == 0 && s.senderState == TALKLINE_SENDER_STREAMING) break;
      if (s.senderState != TALKLINE_SENDER_STREAMING && s.senderState != TALKLINE_SENDER_CONNECTING) break;
      if (elapsed >= seconds + kCaptureCatchUpSeconds + kDrainSeconds) {
        status.Clear();
        std::fprintf(stderr, "talkline-talk: warning: %u packets still queued at the end; they are not sent\n",
                     s.packetsQueued);
        break;
      }
    }
    std::this_thread::sleep_for(kPoll);
  }

  // Stop the right way: the stop call, then wait for both threads.
  if (opt.verbose) {
    status.Clear();
    std::fprintf(stderr, "talkline-talk: stop call at %.2f s (%llu bytes captured, %u packets queued)\n", Since(started),
                 static_cast<unsigned long long>(s.bytesCaptured), s.packetsQueued);
  }
  StopCall(talk);
  Clock::time_point stopping = Clock::now();
  bool stopped = false;
  while (Since(stopping) < kStopWaitSeconds) {
    if (AreAllThreadsStop() == 1) {
      stopped = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  s = Status();
  if (failure.empty()) failure = FailureReason(s, talk, false, notices.Boxes());
  status.Clear();
  notices.Uninstall();

  double talked = Since(started);
  std::fprintf(stderr, "talkline-talk: %s after %.1f s: %llu bytes captured, %llu bytes sent in %llu %s%s\n",
               failure.empty() ? "talk ended" : "talk failed", talked,
               static_cast<unsigned long long>(s.bytesCaptured), static_cast<unsigned long long>(s.bytesSent),
               static_cast<unsigned long long>(s.datagramsSent), talk.http ? "writes" : "datagrams",
               talk.http ? (s.authenticated ? ", logged in with Digest" : ", no login") : "");
  if (!stopped) {
    std::fprintf(stderr, "talkline-talk: the worker threads did not end within %.0f s of the stop call\n",
                 kStopWaitSeconds);
    return 1;
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "talkline-talk: %s\n", failure.c_str());
    return 1;
  }
  if (s.bytesSent == 0 && !g_interrupted.load()) {
    std::fprintf(stderr, "talkline-talk: nothing was sent to the camera\n");
    return 1;
  }
  return 0;
}
