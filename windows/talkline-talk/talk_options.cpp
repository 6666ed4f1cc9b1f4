/*
 * Turns the command line into a TalkOptions. The shared parser splits the arguments by the
 * kOptions table, Apply stores each option, and checks that span several options wait until all
 * have been seen. Port default and codec both depend on --udp, so that wait lets the options stand
 * in any order. A false return leaves a message in *error and may leave the struct partly filled.
 */
#include "talk_options.h"

#include <windows.h>

#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/number_text.h"

using camtalk_tools::GivenOption;
using camtalk_tools::OptionRule;
using camtalk_tools::ValueKind;

// The first call, with no buffer, only measures; the second converts into a string of that size.
// Passing the length explicitly keeps a terminating NUL out of the count: L"é" is one unit and
// gives n = 2. Zero length is an error to the API, hence the early return, and a failed
// measurement yields an empty string.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Measures, then converts, as Utf8 does. With flags 0 malformed bytes become U+FFFD instead of
// failing the call.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

const char kTalkUsage[] =
    "Usage: talkline-talk.exe [OPTION]... HOST[:PORT]\n"
    "Talks to the camera at HOST from the microphone through talkline.dll.\n"
    "\n"
    "  --udp                RTP-style UDP datagrams (default: HTTP POST)\n"
    "  --user NAME          user name for the camera's Digest login (HTTP)\n"
    "  --password-file F    the password is the first line of F; without it the environment\n"
    "                       variable TALKLINE_PASSWORD is used. Never on the command line.\n"
    "  --codec C            mulaw (default), alaw, or with --udp g726-16|24|32|40\n"
    "  --seconds N          length of the talk (default 5; 0 = until Ctrl+C)\n"
    "  --gain N             capture gain 0..100 (50 = unity; the library starts at 25)\n"
    "  --record DIR         write the diagnostic recordings into DIR\n"
    "  --source SRC         capture source, if the library offers the choice\n"
    "  --dll PATH           talkline.dll to load (default: beside this program)\n"
    "  --check-driver       only check that the capture device opens\n"
    "  --message-boxes      let the library show its message boxes (default: its notices\n"
    "                       are printed to standard error)\n" CAMTALK_STANDARD_OPTIONS_HELP
    "\n"
    "Ports: 80 for HTTP and 5004 for UDP unless given.\n"
    "\n"
    "Exit status:\n"
    "  0  the talk ran and audio reached the camera (--check-driver: the device opens)\n"
    "  1  no audio reached the camera (--check-driver: the device does not open)\n"
    "  2  the command line was refused, or the capture source cannot be used\n"
    "  3  talkline.dll cannot be loaded\n"
    "  4  the talk's threads did not stop\n";

namespace {

// Names here must match the branches in Apply: an option listed without a branch would be accepted
// and silently dropped, because Apply ends in true.
const std::vector<OptionRule> kOptions = {
    {"udp", 0, ValueKind::None},           {"check-driver", 0, ValueKind::None},
    {"message-boxes", 0, ValueKind::None}, {"user", 0, ValueKind::Required},
    {"password-file", 0, ValueKind::Required},
    {"password", 0, ValueKind::Optional},  // refused: only here to say why
    {"codec", 0, ValueKind::Required},     {"seconds", 0, ValueKind::Required},
    {"gain", 0, ValueKind::Required},      {"record", 0, ValueKind::Required},
    {"source", 0, ValueKind::Required},    {"dll", 0, ValueKind::Required},
};

bool Apply(const GivenOption& g, TalkOptions* o, std::string* codec, std::string* error) {
  const std::string& v = g.value;
  long whole = 0;
  if (g.name == "udp") {
    o->udp = true;
  } else if (g.name == "check-driver") {
    o->checkDriver = true;
  } else if (g.name == "message-boxes") {
    o->messageBoxes = true;
  } else if (g.name == "user") {
    o->user = v;
  } else if (g.name == "password-file") {
    o->passwordFile = v;
  } else if (g.name == "password") {
    *error = "the password is never taken from the command line: put it in a file for --password-file, "
             "or in the environment variable TALKLINE_PASSWORD";
    return false;
  } else if (g.name == "codec") {
    *codec = v;
  } else if (g.name == "seconds") {
    // Writes straight into o->seconds; the upper limit is one day, and 0 has to stay legal because
    // it means until Ctrl+C.
    if (!camtalk_tools::ParseDecimal(v, 0, 86400, &o->seconds)) {
      *error = "--seconds takes a number from 0 to 86400";
      return false;
    }
  } else if (g.name == "gain") {
    if (!camtalk_tools::ParseWhole(v, 0, 100, &whole)) {
      *error = "--gain takes a whole number from 0 to 100";
      return false;
    }
    // The range check above makes the narrowing from long lossless.
    o->gain = static_cast<int>(whole);
  } else if (g.name == "record") {
    o->recordDir = Wide(v);
  } else if (g.name == "source") {
    o->source = v;
  } else if (g.name == "dll") {
    o->dll = Wide(v);
  }
  return true;
}

// HOST[:PORT] (a bare IPv6 address has more than one colon and no port).
bool ParseTarget(std::string host, TalkOptions* o, std::string* error) {
  size_t colon = host.rfind(':');
  // First and last colon coincide only when there is exactly one. "cam:8080" has both at 3, giving
  // port 8080 and host "cam"; "fe80::1" has them at 4 and 5, so the whole text stays the host.
  if (colon != std::string::npos && host.find(':') == colon) {
    long port = 0;
    if (!camtalk_tools::ParseWhole(host.substr(colon + 1), 1, 65535, &port)) {
      *error = "the port must be a number from 1 to 65535";
      return false;
    }
    o->port = static_cast<int>(port);
    host.resize(colon);
  }
  // Tested after the port is cut off, so that ":80" is refused as well as an empty operand.
  if (host.empty()) {
    *error = "no camera host given";
    return false;
  }
  o->host = host;
  // A typed port is at least 1, so 0 can only mean none was given. o->udp must already be final
  // here.
  if (o->port == 0) o->port = o->udp ? 5004 : 80;
  return true;
}

bool SetCodec(const std::string& codec, TalkOptions* o, std::string* error) {
  if (codec == "mulaw") {
    o->codec = 0, o->codecOption = 0;
  } else if (codec == "alaw") {
    o->codec = 0, o->codecOption = 1;
  } else if (codec.rfind("g726-", 0) == 0) {
    long rate = 0;
    // The range and the multiple-of-8 test together leave 16, 24, 32 and 40; g726-20 fails on 20 %
    // 8 = 4. rate is examined only once parsing has succeeded.
    if (!camtalk_tools::ParseWhole(codec.substr(5), 16, 40, &rate) || rate % 8 != 0) {
      *error = "G.726 rates are g726-16, g726-24, g726-32 and g726-40";
      return false;
    }
    if (!o->udp) {
      *error = "the HTTP talk carries G.711 only: use --udp for G.726";
      return false;
    }
    // The rate in kbit/s over 8000 samples a second gives the bits per code word: g726-32 stores
    // 4.
    o->codec = 1, o->codecOption = static_cast<int>(rate / 8);
  } else {
    *error = "unknown codec " + codec;
    return false;
  }
  return true;
}

}  // namespace

bool ParseTalkOptions(int argc, char** argv, TalkOptions* o, std::string* error) {
  camtalk_tools::CommandLine line;
  if (!camtalk_tools::ParseCommandLine(argc, argv, 1, kOptions, &line, error)) return false;
  o->help = line.help;
  o->version = line.version;
  o->quiet = line.quiet;
  o->verbose = line.verbose;
  std::string codec = "mulaw";
  // Apply overwrites, so of two entries with the same name the later one in the list wins.
  for (const GivenOption& g : line.options)
    if (!Apply(g, o, &codec, error)) return false;
  // Help and version need no host, yet a bad value such as --gain 200 has already been refused
  // above.
  if (o->help || o->version) return true;
  // Leaves before SetCodec, so the codec name goes unchecked here; with a host given, the full
  // checks still run.
  if (o->checkDriver && line.operands.empty()) return true;
  if (line.operands.size() != 1) {
    *error = line.operands.empty() ? "no camera host given" : "extra operand '" + line.operands[1] + "'";
    return false;
  }
  // The target is checked first, so its error is the one reported when the codec is wrong too.
  return ParseTarget(line.operands[0], o, error) && SetCodec(codec, o, error);
}
