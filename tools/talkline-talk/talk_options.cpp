/*
 * Turns the arguments into a TalkOptions and refuses what cannot work together. ParseTalkOptions
 * lets the shared parser split the arguments by the kOptions table, then offers each option to
 * ApplyTarget, ApplyInput and ApplySetting in turn until one takes it. These check single values,
 * while CheckCombination judges the finished set, so the order of options on the command line does
 * not matter to it. Each failure leaves a text for the user in *error and stops the parsing.
 * CaptureSource later turns the chosen input into the source text for the library.
 */
#include "tools/talkline-talk/talk_options.h"

#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/number_text.h"

namespace talkline_talk {

using camtalk_tools::GivenOption;
using camtalk_tools::OptionRule;
using camtalk_tools::ValueKind;

// The ranges and codec names here are repeated as literals in the checks below, so a change to one
// needs the same change in the other.
const char kTalkUsage[] =
    "Usage: talkline-talk (--http | --udp) HOST:PORT [OPTION]...\n"
    "  or:  talkline-talk --rtsp rtsp://CAMERA[:PORT]/PATH [OPTION]...\n"
    "  or:  talkline-talk --list-devices\n"
    "Talks to a camera through libtalkline: one endless HTTP POST with Digest login (--http),\n"
    "or RTP-style UDP datagrams (--udp), or a camera's ONVIF audio backchannel over RTSP\n"
    "(--rtsp). An IPv6 HOST goes in brackets: [::1]:8080.\n"
    "\n"
    "  --http HOST:PORT     talk over HTTP (IPv4)\n"
    "  --udp HOST:PORT      talk over UDP\n"
    "  --rtsp URL           talk into the camera's audio backchannel over RTSP (port 554 by\n"
    "                       default); the camera chooses the codec\n"
    "  --user NAME          user for the camera's login (--http, --rtsp)\n"
    "  --password-file F    the password is the first line of F; without it the environment\n"
    "                       variable TALKLINE_PASSWORD is used. Never on the command line.\n"
    "  --codec C            mulaw (default) or alaw; G.726 (g726-16, g726-24, g726-32,\n"
    "                       g726-40) over --udp only\n"
    "  --input FILE.wav     talk a WAV file (8000 Hz 16-bit; - reads a WAV stream from\n"
    "                       standard input to its end first); without --seconds the talk\n"
    "                       lasts the file's length and ends once all of it has been sent\n"
    "  --tone HZ            talk a tone of 1..3999 Hz\n"
    "  --mic [NAME]         talk from the microphone (default; NAME a capture device that\n"
    "                       --list-devices shows)\n"
    "  --gain G             capture gain 0..100, 50 leaves the level unchanged (default 50)\n"
    "  --seconds N          stop after N seconds (default: Ctrl-C, or the file's length)\n"
    "  --record DIR         write the diagnostic recordings into DIR (--udp)\n"
    "  --rtp                send standard RTP (--udp): 20 ms datagrams with RFC 3550 headers,\n"
    "                       payload type 0 (mulaw), 8 (alaw) or 96 (G.726, RFC 3551 packing),\n"
    "                       instead of the camera's fixed header\n"
    "  --sdp FILE           with --rtp: write the talk's session description (SDP) to FILE\n"
    "                       (- for standard output) as the talk starts; a receiver opens it as\n"
    "                       it is (ffmpeg -protocol_whitelist file,udp,rtp -i FILE ...)\n"
    "  --status json        also write the talk's state to standard output as JSON lines, one\n"
    "                       object a second and a last one with the end reason and the totals\n"
    "  --list-devices       list the capture sources of this machine (ALSA's, a sound server's)\n"
    "                       with the --mic argument for each\n"
    CAMTALK_STANDARD_OPTIONS_HELP
    "\n"
    "Ctrl-C stops the talk. The status line, the notices and the summary go to standard\n"
    "error; on a terminal the status line fits its width.\n"
    "\n"
    "Exit status:\n"
    "  0  the talk ran and was stopped\n"
    "  1  the talk failed or the camera did not take it: no connection, a refused login,\n"
    "     an error status, a connection the camera closed (the reason is shown)\n"
    "  2  the command line was refused\n";

namespace {

// An option added here also needs a branch in ApplyTarget, ApplyInput or ApplySetting: a name that
// none of them handles is accepted and has no effect.
const std::vector<OptionRule> kOptions = {
    {"http", 0, ValueKind::Required},    {"udp", 0, ValueKind::Required},
    {"rtsp", 0, ValueKind::Required},
    {"user", 0, ValueKind::Required},    {"password-file", 0, ValueKind::Required},
    {"password", 0, ValueKind::Optional},  // refused: only here to say why
    {"codec", 0, ValueKind::Required},   {"input", 0, ValueKind::Required},
    {"tone", 0, ValueKind::Required},    {"mic", 0, ValueKind::Optional},
    {"gain", 0, ValueKind::Required},    {"seconds", 0, ValueKind::Required},
    {"record", 0, ValueKind::Required},  {"list-devices", 0, ValueKind::None},
    {"status", 0, ValueKind::Required},
    {"rtp", 0, ValueKind::None},         {"sdp", 0, ValueKind::Required},
};

// Codec and option go together: g726-32 gives codec 1 with option 4, the bits per sample, as 32000
// bit/s / 8000 Hz = 4. For G.711 the option tells mu-law from A-law. The name must match exactly;
// on an unknown one *o stays as it was.
bool SetCodec(const std::string& name, TalkOptions* o) {
  static const struct {
    const char* name;
    int codec, option;
  } kCodecs[] = {{"mulaw", 0, 0},   {"alaw", 0, 1},    {"g726-16", 1, 2},
                 {"g726-24", 1, 3}, {"g726-32", 1, 4}, {"g726-40", 1, 5}};
  for (const auto& c : kCodecs) {
    if (name == c.name) {
      o->codecName = c.name;
      o->codec = c.codec;
      o->codecOption = c.option;
      return true;
    }
  }
  return false;
}

// --http, --udp, --user and the password: where the talk goes and the login.
bool ApplyTarget(const GivenOption& g, TalkOptions* o, std::string* error, bool* known) {
  *known = true;
  if (g.name == "http" || g.name == "udp" || g.name == "rtsp") {
    // A transport is accepted once, so a repeated --http is refused just like --http together with
    // --udp.
    if (o->transport != Transport::None) {
      *error = "choose one of --http, --udp and --rtsp";
      return false;
    }
    if (g.name == "rtsp") {
      o->transport = Transport::Rtsp;
      // The URL is stored unchecked; CheckCombination looks at its scheme and length. The target
      // stays unset for RTSP.
      o->rtspUrl = g.value;
      return true;
    }
    o->transport = g.name == "http" ? Transport::Http : Transport::Udp;
    return ParseHostPort(g.value, &o->target, error);
  }
  if (g.name == "user") {
    o->user = g.value;
    // The flag records that --user was given even with an empty name, which the UDP check in
    // CheckCombination needs to know.
    o->haveUser = true;
  } else if (g.name == "password-file") {
    o->passwordFile = g.value;
  } else if (g.name == "password") {
    *error = "the password is never taken from the command line: put it in a file for --password-file, "
             "or in the environment variable TALKLINE_PASSWORD";
    return false;
  } else {
    *known = false;
  }
  // True with *known false means the option is not one of these and goes on to ApplyInput; false
  // always comes with a message in *error.
  return true;
}

// --input, --tone and --mic: what the talk captures; *inputs counts them.
bool ApplyInput(const GivenOption& g, TalkOptions* o, int* inputs, std::string* error, bool* known) {
  *known = true;
  if (g.name == "input") {
    o->input = InputKind::File;
    o->inputPath = g.value;
  } else if (g.name == "tone") {
    long hz = 0;
    // The upper limit keeps the tone below 4000 Hz, half the 8000 Hz sample rate, above which a
    // tone cannot be represented.
    if (!camtalk_tools::ParseWhole(g.value, 1, 3999, &hz)) {
      *error = "--tone needs a frequency from 1 to 3999 Hz, not '" + g.value + "'";
      return false;
    }
    o->input = InputKind::Tone;
    o->toneHz = static_cast<int>(hz);
  } else if (g.name == "mic") {
    o->input = InputKind::Mic;
    o->micName = g.value;
  } else {
    *known = false;
    return true;
  }
  // Repeats count as well: --tone 440 --tone 880 leaves the count at 2 and is refused later,
  // although the second value has already replaced the first.
  ++*inputs;
  return true;
}

// The codec, the gain, the length, the recordings and --list-devices.
bool ApplySetting(const GivenOption& g, TalkOptions* o, std::string* error) {
  if (g.name == "codec") {
    // Lets CheckCombination tell an explicit --codec mulaw from the default of the same name; with
    // --rtsp the first is refused and the second is fine.
    o->codecGiven = true;
    if (!SetCodec(g.value, o)) {
      *error = "unknown codec '" + g.value + "' (mulaw, alaw, g726-16, g726-24, g726-32, g726-40)";
      return false;
    }
  } else if (g.name == "gain") {
    long gain = 0;
    if (!camtalk_tools::ParseWhole(g.value, 0, 100, &gain)) {
      *error = "--gain needs a value from 0 to 100, not '" + g.value + "'";
      return false;
    }
    o->gain = static_cast<int>(gain);
  } else if (g.name == "seconds") {
    // The limits passed are 0.1 s and 604800 s (seven days), so 0 cannot be asked for and stays
    // free to mean that no length was given.
    if (!camtalk_tools::ParseDecimal(g.value, 0.1, 86400 * 7, &o->seconds)) {
      *error = "--seconds needs a duration from 0.1 s up, not '" + g.value + "'";
      return false;
    }
  } else if (g.name == "record") {
    // An empty recordDir means that no recording was asked for, so an empty argument has to be
    // refused here or it would be ignored silently. The same holds for sdpPath below.
    if (g.value.empty()) {
      *error = "--record needs a directory";
      return false;
    }
    o->recordDir = g.value;
  } else if (g.name == "list-devices") {
    o->listDevices = true;
  } else if (g.name == "status") {
    if (g.value != "line" && g.value != "json") {
      *error = "--status takes line or json, not '" + g.value + "'";
      return false;
    }
    // The last --status wins: json followed by line ends up with the status line alone.
    o->status = g.value == "json" ? StatusMode::Json : StatusMode::Line;
  } else if (g.name == "rtp") {
    o->rtp = true;
  } else if (g.name == "sdp") {
    if (g.value.empty()) {
      *error = "--sdp needs a file name (- for standard output)";
      return false;
    }
    o->sdpPath = g.value;
  }
  return true;
}

// The combinations the library cannot do.
bool CheckCombination(const TalkOptions& o, int inputs, std::string* error) {
  // The tests run from top to bottom and the first that fails supplies the message. Later ones
  // build on earlier ones, so their order matters.
  if (o.transport == Transport::None) {
    *error = "choose --http HOST:PORT, --udp HOST:PORT or --rtsp URL";
    return false;
  }
  if (inputs > 1) {
    *error = "choose one input: --input, --tone or --mic";
    return false;
  }
  if (o.transport == Transport::Http) {
    if (o.codec == 1) {
      *error = "G.726 goes over --udp only: the HTTP transport always sends G.711 (mulaw or alaw)";
      return false;
    }
    if (o.target.ipv6) {
      *error = "the HTTP transport reaches IPv4 cameras only; use --udp for [" + o.target.host + "]";
      return false;
    }
    if (!o.recordDir.empty()) {
      *error = "--record works with --udp only: the HTTP transport writes no recordings";
      return false;
    }
    // When both options were given, the message names --rtp.
    if (o.rtp || !o.sdpPath.empty()) {
      *error = std::string(o.rtp ? "--rtp" : "--sdp") + " works with --udp only: the HTTP transport sends no RTP";
      return false;
    }
  } else if (o.transport == Transport::Rtsp) {
    if (o.rtspUrl.compare(0, 7, "rtsp://") != 0 && o.rtspUrl.compare(0, 7, "RTSP://") != 0) {
      *error = "--rtsp needs a URL rtsp://CAMERA[:PORT]/PATH, not '" + o.rtspUrl + "'";
      return false;
    }
    if (o.rtspUrl.size() > 1023) {
      *error = "the URL is longer than the 1023 bytes a talk carries";
      return false;
    }
    if (o.codecGiven) {
      *error = "--codec does not go with --rtsp: the camera chooses the codec";
      return false;
    }
    if (!o.recordDir.empty() || o.rtp || !o.sdpPath.empty()) {
      *error = "--record, --rtp and --sdp work with --udp only";
      return false;
    }
  } else if (o.haveUser || !o.passwordFile.empty()) {
    *error = "--user and --password-file are for --http and --rtsp: the UDP transport has no login";
    return false;
  }
  // HTTP and RTSP have already refused any --sdp above, so this concerns UDP talks.
  if (!o.sdpPath.empty() && !o.rtp) {
    *error = "--sdp describes a standard RTP talk: add --rtp";
    return false;
  }
  // Both would write to the same stream, and a reader could not separate the session description
  // from the JSON lines.
  if (o.sdpPath == "-" && o.status == StatusMode::Json) {
    *error = "--sdp - and --status json cannot both write standard output";
    return false;
  }
  // Whichever read standard input first would take bytes meant for the other.
  if (o.input == InputKind::File && o.inputPath == "-" && o.passwordFile == "-") {
    *error = "--input - and --password-file - cannot both read standard input";
    return false;
  }
  // size() counts bytes, not characters: 39 ASCII letters fit, but no more than 19 letters that
  // take two bytes each in UTF-8.
  if (o.user.size() > 39) {
    *error = "the user name is longer than the 39 bytes a talk carries";
    return false;
  }
  // This matters for --http and --udp; an RTSP talk has its host inside the URL, whose length was
  // checked above.
  if (o.target.host.size() > 1023) {
    *error = "the host is longer than the 1023 bytes a talk carries";
    return false;
  }
  return true;
}

}  // namespace

// The prefix selects the kind of source: --tone 440 gives "tone:440", --input - gives "file:-",
// and --mic hw:1 gives "alsa:hw:1". A microphone without a name gives plain "default".
std::string CaptureSource(const TalkOptions& o) {
  switch (o.input) {
    case InputKind::File: return "file:" + o.inputPath;
    case InputKind::Tone: return "tone:" + std::to_string(o.toneHz);
    case InputKind::Mic: return o.micName.empty() ? "default" : "alsa:" + o.micName;
  }
  return "default";
}

// *o must come in with its default values, since most members are written only when their option
// is given, and a transport already set would make the first one look like a second. After a
// failure *o may be partly filled and should not be used.
bool ParseTalkOptions(int argc, char** argv, TalkOptions* o, std::string* error) {
  camtalk_tools::CommandLine line;
  if (!camtalk_tools::ParseCommandLine(argc, argv, 1, kOptions, &line, error)) return false;
  o->help = line.help;
  o->version = line.version;
  o->quiet = line.quiet;
  o->verbose = line.verbose;
  if (!line.operands.empty()) {
    *error = "extra operand '" + line.operands[0] + "'";
    return false;
  }
  int inputs = 0;
  // Options are applied in the order given. ApplyInput and ApplySetting see an option only while
  // known is still false, so each option is taken by one of the three at most.
  for (const GivenOption& g : line.options) {
    bool known = false;
    if (!ApplyTarget(g, o, error, &known)) return false;
    if (!known && !ApplyInput(g, o, &inputs, error, &known)) return false;
    if (!known && !ApplySetting(g, o, error)) return false;
  }
  // These requests need no talk, so --list-devices passes without a transport. Errors in single
  // values have already been reported by now: --list-devices --tone 0 still fails.
  if (o->help || o->version || o->listDevices) return true;
  return CheckCombination(*o, inputs, error);
}

}  // namespace talkline_talk
