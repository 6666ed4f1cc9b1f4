// Command line of talkline-talk, and the checks that refuse, before any talk
// starts, a combination the library cannot do.
#pragma once

#include <string>

#include "tools/talkline-talk/host_port.h"

namespace talkline_talk {

enum class Transport { None, Http, Udp, Rtsp };
enum class InputKind { Mic, File, Tone };
enum class StatusMode { Line, Json };  // --status: the status line only, or JSON lines on standard output too

struct TalkOptions {
  Transport transport = Transport::None;
  HostPort target;
  std::string rtspUrl;  // --rtsp URL
  std::string user;
  bool haveUser = false;
  std::string passwordFile;
  std::string codecName = "mulaw";
  bool codecGiven = false;
  int codec = 0;        // the start call's codec selector: 0 G.711, 1 G.726
  int codecOption = 0;  // G.711: 0 mu-law, 1 A-law; G.726: bits per code word
  InputKind input = InputKind::Mic;
  std::string inputPath;  // --input
  std::string micName;    // --mic NAME (empty: the default device)
  int toneHz = 0;
  int gain = 50;          // unity
  double seconds = 0;     // 0: until Ctrl-C (or the file's length)
  std::string recordDir;
  StatusMode status = StatusMode::Line;
  bool rtp = false;       // --rtp: standard RTP datagrams (--udp)
  std::string sdpPath;    // --sdp FILE: the talk's session description ("-": standard output)
  bool verbose = false;
  bool quiet = false;
  bool listDevices = false;
  bool help = false;
  bool version = false;
};

// Parses and checks argv; false with a usage error for the user in *error.
bool ParseTalkOptions(int argc, char** argv, TalkOptions* options, std::string* error);

// The capture source text for AudioRecord_SetCaptureSource.
std::string CaptureSource(const TalkOptions& options);

extern const char kTalkUsage[];

}  // namespace talkline_talk
