// Command line of talkline-talk.exe.
#pragma once

#include <string>
#include <vector>

struct TalkOptions {
  std::string host;           // camera host name or dotted IPv4 address
  int port = 0;               // 0: 80 for HTTP, 5004 for UDP
  bool udp = false;           // UDP datagrams instead of the HTTP POST
  std::string user, password;
  int codec = 0;              // 0 = G.711, 1 = G.726
  int codecOption = 0;        // G.711: 0 mu-law, 1 A-law; G.726: code word bits
  double seconds = 5;         // 0: until Ctrl+C
  int gain = -1;              // -1: the library's default
  std::wstring recordDir;     // empty: no diagnostic recordings
  std::string source;         // capture source; empty: the system's default
  std::wstring dll;           // talkline.dll to load; empty: beside this program
  bool checkDriver = false;   // only run the driver check
  bool messageBoxes = false;  // let the library show its own message boxes
};

// Parses the arguments after the program name. Returns false with a
// message in *error for a bad command line; *help is set for --help.
bool ParseTalkOptions(const std::vector<std::wstring>& args, TalkOptions* options, bool* help, std::string* error);

const char* TalkUsage();

// UTF-16 to UTF-8.
std::string Utf8(const std::wstring& text);
