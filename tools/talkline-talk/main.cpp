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
#include "tools/common/command_line.h"
#include "tools/common/std_stream.h"
#include "tools/common/wav_file.h"
#include "tools/talkline-talk/device_list.h"
#include "tools/talkline-talk/notice_log.h"
#include "tools/talkline-talk/password_source.h"
#include "tools/talkline-talk/sdp_file.h"
#include "tools/talkline-talk/status_json.h"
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

constexpr char kProgram[] = "talkline-talk";

int Fail(const std::string& message, int exitCode = 1) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return exitCode;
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

struct TalkControl {
  bool http;
  bool rtsp;
  std::string url;  // --rtsp
  HostPort target;
  std::string host;  // as handed to the library
  std::string user;  // --user, empty without a login
};

void StopCall(const TalkControl& t) {
  if (t.rtsp)
    AudioRecord_SendClientRtsp(0, nullptr, nullptr, nullptr);
  else if (t.http)
    AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  else
    AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
}

// "411 Length Required", or "411" when the camera gave no reason phrase.
std::string AnswerText(const talkline_talk_status& s) {
  std::string text = std::to_string(s.httpStatus);
  if (s.httpReason[0] != '\0') text += std::string(" ") + s.httpReason;
  return text;
}

// Why an RTSP talk ended, in words a user can act on; empty when it did not fail.
std::string RtspFailure(const talkline_talk_status& s, const TalkControl& t, const std::string& where,
                        const std::string& libraryLine) {
  switch (s.senderEnd) {
    case TALKLINE_END_CONNECT_FAILED: return "the camera at " + where + " could not be reached (no connection)";
    case TALKLINE_END_LOGIN_REFUSED:
      return "the camera refused the login for user " + t.user + " (" + AnswerText(s) + "): check the password";
    case TALKLINE_END_NO_CREDENTIALS: return "the camera asks for a login: give --user and a password";
    case TALKLINE_END_REFUSED:
      return s.httpStatus == 401 ? "the camera asks for a login this talk cannot give (" + AnswerText(s) + ")"
                                 : "the camera at " + where + " gave no answer that could be used";
    case TALKLINE_END_ERROR_STATUS: return "the camera answered " + AnswerText(s) + ": it did not take the talk";
    case TALKLINE_END_NO_BACKCHANNEL:
      return s.httpStatus == 551 ? "the camera offers no audio backchannel (it answered " + AnswerText(s) + ")"
                                 : "the camera offers no audio backchannel (none in its description)";
    case TALKLINE_END_NO_CODEC: {
      // The library's line names what the camera offered.
      size_t at = libraryLine.find("(it offered ");
      return "the camera's backchannel takes no codec we can send" +
             (at == std::string::npos ? std::string() : " " + libraryLine.substr(at));
    }
    case TALKLINE_END_SESSION_LOST: return "the camera ended the session";
    case TALKLINE_END_PEER_CLOSED:
      return "the camera closed the connection after " + std::to_string(s.bytesSent) + " bytes";
    case TALKLINE_END_SETUP_FAILED: return "the sender could not start";
    default: return "";
  }
}

// The reason a talk failed, from the sender's end and the notices; empty when
// it did not. Every talk the camera did not take is a failure: a refused
// login, an error status, a connection the camera closed before the end.
std::string FailureReason(const talkline_talk_status& s, const TalkControl& t, bool capturingExpected,
                          const std::vector<std::string>& boxes, const std::string& rtspLine) {
  std::string where = t.rtsp ? t.url : t.target.host + ":" + std::to_string(t.target.port);
  std::string reason;
  if (s.senderState == TALKLINE_SENDER_ENDED && t.rtsp) reason = RtspFailure(s, t, where, rtspLine);
  if (s.senderState == TALKLINE_SENDER_ENDED && !t.rtsp) {
    switch (s.senderEnd) {
      case TALKLINE_END_CONNECT_FAILED:
        reason = t.http ? "the camera at " + where + " could not be reached (no connection)"
                        : "the camera at " + where + " could not be reached (name or socket failed)";
        break;
      case TALKLINE_END_REFUSED:
        if (s.httpStatus == 401)
          reason = "the camera answered " + AnswerText(s) + " without a Digest challenge: it asks for a login this "
                   "talk cannot give";
        else if (s.httpStatus != 0)
          reason = "the camera answered " + AnswerText(s) + " and closed the connection before its answer ended";
        else
          reason = "the camera at " + where + " gave no answer that could be read";
        break;
      case TALKLINE_END_LOGIN_REFUSED:
        reason = "the camera refused the login for user " + t.user + " (" + std::to_string(s.httpStatus) +
                 " after Digest): check the password";
        break;
      case TALKLINE_END_NO_CREDENTIALS:
        reason = "the camera asks for a login: give --user and a password";
        break;
      case TALKLINE_END_CHALLENGE_TOO_LONG:
        reason = "the camera's login challenge is longer than the 2044 bytes of answer a talk reads, so no login can "
                 "succeed";
        break;
      case TALKLINE_END_ERROR_STATUS:
        reason = "the camera answered " + AnswerText(s) +
                 (s.closedByCamera ? " and closed the connection"
                                   : ": it did not take the talk (the audio went to it all the same)");
        break;
      case TALKLINE_END_PEER_CLOSED:
        reason = s.closedByCamera ? "the camera closed the connection after " + std::to_string(s.bytesSent) + " bytes"
                                  : "the connection to the camera broke after " + std::to_string(s.bytesSent) +
                                        " bytes (a write did not go through in time)";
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

// Everything one run of the tool holds for its talk.
struct Talk {
  TalkOptions opt;
  TalkControl control;
  std::string password;
  double seconds = 0;       // 0: until Ctrl-C
  bool fileLength = false;  // the talk lasts the input file's length
  uint64_t fileFrames = 0;
  std::string spooled;      // the temporary copy of standard input (--input -)
  TalkUnits units;
  ~Talk() {
    std::fill(password.begin(), password.end(), '\0');
    if (!spooled.empty()) unlink(spooled.c_str());
  }
};

constexpr int kGoOn = -1;  // a step's result when the run goes on

// The password and the camera's address for the HTTP talk.
int PrepareLogin(Talk* t) {
  const TalkOptions& opt = t->opt;
  std::string error, warning;
  if (opt.user.find_first_of("\r\n") != std::string::npos)
    return Fail("the user name holds a line break (CR or LF), which cannot go into the login's header line", 2);
  if (!ReadPassword(opt.passwordFile, !opt.user.empty(), &t->password, &error, &warning)) return Fail(error, 2);
  if (!warning.empty() && !opt.quiet) std::fprintf(stderr, "%s: warning: %s\n", kProgram, warning.c_str());
  if (t->control.rtsp) return kGoOn;  // the library resolves the camera's name itself
  if (!IsIpv4Literal(t->control.host)) {
    if (!ResolveIpv4(opt.target.host, &t->control.host, &error)) return Fail(error);
    if (opt.verbose) std::fprintf(stderr, "%s: %s is %s\n", kProgram, opt.target.host.c_str(), t->control.host.c_str());
  }
  if (opt.codecOption == 1 && opt.codec == 0 && !opt.quiet)
    std::fprintf(stderr, "%s: note: the HTTP request names mu-law; the camera must expect A-law\n", kProgram);
  return kGoOn;
}

// The talk's length: --seconds, else the input file's. Standard input is
// copied to a file first, as the library reads its input by name.
int MeasureInput(Talk* t) {
  TalkOptions& opt = t->opt;
  t->seconds = opt.seconds;
  if (opt.input != InputKind::File) return kGoOn;
  std::string error;
  if (camtalk_tools::IsStdStream(opt.inputPath)) {
    if (!camtalk_tools::SpoolStdin(&t->spooled, &error)) return Fail(error);
    opt.inputPath = t->spooled;
  }
  std::string shown = t->spooled.empty() ? opt.inputPath : "standard input";
  camtalk_tools::WavInfo info;
  if (!camtalk_tools::ReadWavInfo(opt.inputPath, &info, &error)) {
    for (size_t at; !t->spooled.empty() && (at = error.find(t->spooled)) != std::string::npos;)
      error.replace(at, t->spooled.size(), "standard input");
    return Fail(error);
  }
  if (info.sampleRate != 8000)
    return Fail(shown + " has " + std::to_string(info.sampleRate) + " Hz; a talk needs 8000 Hz (sox IN -r 8000 OUT)");
  t->fileFrames = info.frames;
  if (t->seconds == 0 && t->fileFrames == 0) {
    // An empty data chunk is a talk of no length, not one without end.
    if (!opt.quiet)
      std::fprintf(stderr, "%s: note: %s holds no audio (its data chunk is empty): a talk of 0 s, nothing to send\n",
                   kProgram, shown.c_str());
    return 0;
  }
  if (t->seconds == 0) {
    t->seconds = static_cast<double>(info.frames) / 8000.0;
    t->fileLength = true;
  }
  return kGoOn;
}

// Chooses the capture source and checks that a microphone opens.
int OpenCapture(const TalkOptions& opt, NoticeLog* notices) {
  std::string source = CaptureSource(opt);
  int rc = AudioRecord_SetCaptureSource(source.c_str());
  if (rc != 1) return Fail("cannot capture from " + source + (rc == -2 ? " while a talk runs" : ""));
  if (opt.input == InputKind::Mic && IsAudioDriverReady() != 1) {
    auto boxes = notices->Boxes();
    return Fail("the capture device cannot be opened" + (boxes.empty() ? std::string() : ": " + boxes.back()));
  }
  SetPlayVol(opt.gain);
  return kGoOn;
}

// --rtp: the library's standard RTP mode, and the session description the
// receiver opens (written before the start call, so that it can be listening
// when the first datagram comes).
int PrepareRtp(const TalkOptions& opt) {
  if (!opt.rtp) return kGoOn;
  if (AudioRecord_SetRtpMode(1) != 1) return Fail("the library refused its standard RTP mode");
  if (opt.sdpPath.empty()) return kGoOn;
  SdpSession session;
  std::string error;
  if (!DescribeRtpTalk(opt, &session, &error)) return Fail(error);
  if (!WriteSdpFile(opt.sdpPath, SdpText(session), &error)) return Fail(error);
  if (opt.verbose)
    std::fprintf(stderr, "%s: session description for %s port %d written to %s\n", kProgram,
                 session.destination.c_str(), session.port,
                 camtalk_tools::StreamName(opt.sdpPath, true).c_str());
  return kGoOn;
}

// The start call.
Clock::time_point StartTalk(Talk* t) {
  const TalkOptions& opt = t->opt;
  if (!opt.quiet) {
    char length[48] = ", until Ctrl-C";
    if (t->seconds > 0) std::snprintf(length, sizeof length, ", %.1f s", t->seconds);
    std::string source = t->spooled.empty() ? CaptureSource(opt) : "standard input";
    if (t->control.rtsp)
      std::fprintf(stderr, "%s: talking to %s over RTSP, the camera's codec, from %s, gain %d%s\n", kProgram,
                   t->control.url.c_str(), source.c_str(), opt.gain, length);
    else
      std::fprintf(stderr, "%s: talking to %s:%d over %s, %s, from %s, gain %d%s\n", kProgram, opt.target.host.c_str(),
                   opt.target.port, t->control.http ? "HTTP" : opt.rtp ? "RTP" : "UDP", opt.codecName.c_str(),
                   source.c_str(), opt.gain, length);
  }
  Clock::time_point started = Clock::now();
  if (t->control.rtsp) {
    AudioRecord_SendClientRtsp(1, t->control.url.c_str(), opt.user.c_str(), t->password.c_str());
  } else if (t->control.http) {
    AudioRecord_SendClient2(1, t->control.host.c_str(), opt.target.port, opt.codec, opt.codecOption, 0, nullptr,
                            opt.user.c_str(), t->password.c_str());
  } else {
    std::u16string dir = Utf16(opt.recordDir);
    AudioRecord_SendClient(1, t->control.host.c_str(), opt.target.port, opt.codec, opt.codecOption,
                           opt.recordDir.empty() ? 0 : 1, opt.recordDir.empty() ? nullptr : dir.c_str());
  }
  std::fill(t->password.begin(), t->password.end(), '\0');
  return started;
}

// Whether a talk of the file's length may stop now: all of the file
// captured, then sent (or the time for it is up).
bool FileTalkDone(const Talk& t, const talkline_talk_status& s, double elapsed, StatusLine* status) {
  bool captured = s.bytesCaptured >= t.fileFrames * 4;
  if (!captured && elapsed < t.seconds + kCaptureCatchUpSeconds) return false;
  if (s.packetsQueued == 0 && s.senderState == TALKLINE_SENDER_STREAMING) return true;
  if (s.senderState != TALKLINE_SENDER_STREAMING && s.senderState != TALKLINE_SENDER_CONNECTING) return true;
  if (elapsed < t.seconds + kCaptureCatchUpSeconds + kDrainSeconds) return false;
  status->Clear();
  std::fprintf(stderr, "%s: warning: %u packets still queued at the end; they are not sent\n", kProgram,
               s.packetsQueued);
  return true;
}

// How the talk loop ended.
struct LoopEnd {
  std::string failure;  // "" when the talk did not fail
  std::string reason;   // "duration", "input_end", "interrupted" or "failed"
};

// A reader that closes standard output (a supervisor that quit, `| head`)
// stops the talk the right way, as Ctrl-C does.
void PrintJson(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  if (std::fflush(stdout) != 0) g_interrupted.store(true);
}

// Talks until Ctrl-C, the end of the duration, or a failure.
LoopEnd RunTalk(const Talk& t, Clock::time_point started, NoticeLog* notices, StatusLine* status,
                talkline_talk_status* last) {
  double nextJson = 1.0;
  for (;;) {
    talkline_talk_status s = Status();
    *last = s;
    double elapsed = Since(started);
    status->Update(elapsed, s);
    if (t.opt.status == StatusMode::Json && elapsed >= nextJson) {
      PrintJson(StatusJson(elapsed, s, t.units));
      while (nextJson <= elapsed) nextJson += 1.0;
    }
    std::string failure = FailureReason(s, t.control, true, notices->Boxes(), notices->LastRtspLine());
    if (!failure.empty()) return {failure, "failed"};
    if (g_interrupted.load()) return {"", "interrupted"};
    if (t.seconds > 0 && elapsed >= t.seconds && (!t.fileLength || FileTalkDone(t, s, elapsed, status)))
      return {"", t.fileLength ? "input_end" : "duration"};
    std::this_thread::sleep_for(kPoll);
  }
}

// Both worker threads have returned. AreAllThreadsStop alone says only that
// no alive flag is up, and a sender still connecting or reading the camera's
// answer has not raised its flag yet; each thread's state goes to ended as
// its last step.
bool BothThreadsReturned() {
  if (AreAllThreadsStop() != 1) return false;
  const talkline_talk_status s = Status();
  return s.senderState == TALKLINE_SENDER_ENDED && s.captureState == TALKLINE_CAPTURE_ENDED;
}

// The stop call, then the wait for both threads; false when they did not end.
bool StopTalk(const Talk& t, Clock::time_point started, const talkline_talk_status& s, StatusLine* status) {
  if (t.opt.verbose) {
    status->Clear();
    std::fprintf(stderr, "%s: stop call at %.2f s (%.1f s of audio captured, %u packets queued)\n", kProgram,
                 Since(started), SecondsCaptured(s), s.packetsQueued);
  }
  StopCall(t.control);
  Clock::time_point stopping = Clock::now();
  while (Since(stopping) < kStopWaitSeconds) {
    if (BothThreadsReturned()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The summary (and the last JSON object), and the exit status of the talk.
int Report(const Talk& t, Clock::time_point started, const talkline_talk_status& s, bool stopped, LoopEnd end) {
  bool http = t.control.http;
  std::string problem = end.failure;
  if (!stopped)
    problem = "the worker threads did not end within " + std::to_string(static_cast<int>(kStopWaitSeconds)) +
              " s of the stop call";
  else if (problem.empty() && s.bytesSent == 0 && !g_interrupted.load())
    problem = "nothing was sent to the camera";
  if (!problem.empty()) end.reason = "failed";
  int exitStatus = problem.empty() ? 0 : 1;
  double talked = Since(started);
  if (!t.opt.quiet || !end.failure.empty())
    std::fprintf(stderr, "%s: %s after %.1f s: %.1f s of audio captured, %.1f s sent as %llu bytes in %llu %s%s\n",
                 kProgram, end.failure.empty() ? "talk ended" : "talk failed", talked, SecondsCaptured(s),
                 SecondsSent(s, t.units), static_cast<unsigned long long>(WireBytes(s, t.units)),
                 static_cast<unsigned long long>(s.datagramsSent), http ? "writes" : t.control.rtsp ? "RTP packets" : "datagrams",
                 t.control.rtsp ? (std::string(s.rtspCodec[0] ? ", codec " : "") + s.rtspCodec +
                                   (s.authenticated ? ", logged in" : ""))
                                      .c_str()
                 : http         ? (s.authenticated ? ", logged in with Digest" : ", no login")
                                : "");
  if (s.captureOverruns > 0 && !t.opt.quiet)
    std::fprintf(stderr,
                 "%s: note: the capture device overran %u times (it gave audio faster than real time, or the "
                 "capture fell behind); that audio was dropped\n",
                 kProgram, s.captureOverruns);
  if (!problem.empty()) Fail(problem);
  if (t.opt.status == StatusMode::Json) PrintJson(EndJson(talked, s, t.units, end.reason, problem, exitStatus));
  return exitStatus;
}

void CatchInterrupts() {
  signal(SIGPIPE, SIG_IGN);  // a closed standard output is a write error, seen by PrintJson
  struct sigaction sa = {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  Talk t;
  std::string error;
  if (!ParseTalkOptions(argc, argv, &t.opt, &error)) return camtalk_tools::UsageError(kProgram, error);
  if (t.opt.help) {
    std::fputs(kTalkUsage, stdout);
    return 0;
  }
  if (t.opt.version) return camtalk_tools::PrintVersion(kProgram);
  if (t.opt.listDevices) return ListDevices();

  t.control = TalkControl{t.opt.transport == Transport::Http, t.opt.transport == Transport::Rtsp, t.opt.rtspUrl,
                          t.opt.target, t.opt.target.host, t.opt.user};
  int rc = t.control.http || t.control.rtsp ? PrepareLogin(&t) : kGoOn;
  if (rc == kGoOn) rc = MeasureInput(&t);
  if (rc != kGoOn) return rc;

  t.units = TalkUnits{!t.control.http && !t.control.rtsp, t.control.rtsp, t.opt.codec, t.opt.codecOption};
  NoticeLog notices(t.opt.verbose, CountAlsaDevices());
  StatusLine status(t.units, isatty(2) == 1, t.opt.quiet);
  notices.SetBeforePrint(&StatusLine::ClearThunk, &status);
  notices.Install();
  rc = OpenCapture(t.opt, &notices);
  if (rc == kGoOn) rc = PrepareRtp(t.opt);
  if (rc != kGoOn) {
    notices.Uninstall();
    return rc;
  }
  CatchInterrupts();
  Clock::time_point started = StartTalk(&t);
  talkline_talk_status s = Status();
  LoopEnd end = RunTalk(t, started, &notices, &status, &s);
  bool stopped = StopTalk(t, started, s, &status);
  s = Status();
  if (end.failure.empty()) {
    end.failure = FailureReason(s, t.control, false, notices.Boxes(), notices.LastRtspLine());
    if (!end.failure.empty()) end.reason = "failed";
  }
  status.Clear();
  notices.Uninstall();
  return Report(t, started, s, stopped, end);
}
