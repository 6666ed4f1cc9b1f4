// Command line of talkline-talk.exe.
#pragma once

#include <string>

struct TalkOptions {
  std::string host;           // camera host name or dotted IPv4 address
  int port = 0;               // 0: 80 for HTTP, 5004 for UDP
  bool udp = false;           // UDP datagrams instead of the HTTP POST
  std::string user;
  std::string passwordFile;   // empty: the environment variable TALKLINE_PASSWORD
  int codec = 0;              // 0 = G.711, 1 = G.726
  int codecOption = 0;        // G.711: 0 mu-law, 1 A-law; G.726: code word bits
  double seconds = 5;         // 0: until Ctrl+C
  int gain = -1;              // -1: the library's default
  std::wstring recordDir;     // empty: no diagnostic recordings
  std::string source;         // capture source; empty: the system's default
  std::wstring dll;           // talkline.dll to load; empty: beside this program
  bool checkDriver = false;   // only run the driver check
  bool messageBoxes = false;  // let the library show its own message boxes
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool verbose = false;
};

// Parses the UTF-8 arguments. Returns false with a usage error in *error.
bool ParseTalkOptions(int argc, char** argv, TalkOptions* options, std::string* error);

extern const char kTalkUsage[];

// UTF-16 to UTF-8 and back.
std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);
