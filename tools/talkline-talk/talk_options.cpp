#include "tools/talkline-talk/talk_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace talkline_talk {

const char kTalkUsage[] =
    "usage: talkline-talk (--http | --udp) HOST:PORT [--user NAME] [--password-file F]\n"
    "                     [--codec mulaw|alaw|g726-16|g726-24|g726-32|g726-40]\n"
    "                     [--input FILE.wav | --tone HZ | --mic [NAME]] [--gain 0-100]\n"
    "                     [--seconds N] [--record DIR] [--verbose]\n"
    "       talkline-talk --list-devices\n"
    "\n"
    "Talks to a camera through libtalkline: one endless HTTP POST with Digest login (--http),\n"
    "or RTP-style UDP datagrams (--udp). An IPv6 HOST goes in brackets: [::1]:8080.\n"
    "  --user NAME          user for the camera's Digest login (--http)\n"
    "  --password-file F    the password is the first line of F; without it the environment\n"
    "                       variable TALKLINE_PASSWORD is used. Never on the command line.\n"
    "  --codec C            mulaw (default) or alaw; G.726 at 16..40 kbit/s over --udp only\n"
    "  --input FILE.wav     talk a WAV file (8000 Hz 16-bit); without --seconds the talk lasts\n"
    "                       the file's length and ends once all of it has been sent\n"
    "  --tone HZ            talk a tone of 1..3999 Hz\n"
    "  --mic [NAME]         talk from the microphone (default; NAME an ALSA capture device)\n"
    "  --gain G             capture gain 0..100, 50 leaves the level unchanged (default 50)\n"
    "  --seconds N          stop after N seconds (default: Ctrl-C, or the file's length)\n"
    "  --record DIR         write the diagnostic recordings into DIR (--udp)\n"
    "  --verbose            also show the library's debug lines\n"
    "  --list-devices       list the capture sources of this machine\n"
    "Ctrl-C stops the talk. Exit status: 0 the talk ran and was stopped, 1 the talk failed\n"
    "(the reason is shown), 2 the command line was refused.\n";

namespace {

bool Number(const std::string& text, double low, double high, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
  *out = v;
  return true;
}

bool Whole(const std::string& text, long low, long high, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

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

}  // namespace

std::string CaptureSource(const TalkOptions& o) {
  switch (o.input) {
    case InputKind::File: return "file:" + o.inputPath;
    case InputKind::Tone: return "tone:" + std::to_string(o.toneHz);
    case InputKind::Mic: return o.micName.empty() ? "default" : "alsa:" + o.micName;
  }
  return "default";
}

bool ParseTalkOptions(int argc, char** argv, TalkOptions* o, std::string* error) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--http" || a == "--udp") {
      if (o->transport != Transport::None) {
        *error = "choose one of --http and --udp";
        return false;
      }
      o->transport = a == "--http" ? Transport::Http : Transport::Udp;
      if (!value(&v) || !ParseHostPort(v, &o->target, error)) return false;
    } else if (a == "--user") {
      if (!value(&o->user)) return false;
      o->haveUser = true;
    } else if (a == "--password-file") {
      if (!value(&o->passwordFile)) return false;
    } else if (a == "--password" || a.rfind("--password=", 0) == 0 || a == "--pass") {
      *error = "the password is never taken from the command line: put it in a file for --password-file, "
               "or in the environment variable TALKLINE_PASSWORD";
      return false;
    } else if (a == "--codec") {
      if (!value(&v)) return false;
      if (!SetCodec(v, o)) {
        *error = "unknown codec '" + v + "' (mulaw, alaw, g726-16, g726-24, g726-32, g726-40)";
        return false;
      }
    } else if (a == "--input") {
      if (!value(&o->inputPath)) return false;
      o->input = InputKind::File;
      ++inputs;
    } else if (a == "--tone") {
      long hz = 0;
      if (!value(&v)) return false;
      if (!Whole(v, 1, 3999, &hz)) {
        *error = "--tone needs a frequency from 1 to 3999 Hz, not '" + v + "'";
        return false;
      }
      o->input = InputKind::Tone;
      o->toneHz = static_cast<int>(hz);
      ++inputs;
    } else if (a == "--mic") {
      o->input = InputKind::Mic;
      if (i + 1 < argc && argv[i + 1][0] != '-') o->micName = argv[++i];
      ++inputs;
    } else if (a == "--gain") {
      long g = 0;
      if (!value(&v)) return false;
      if (!Whole(v, 0, 100, &g)) {
        *error = "--gain needs a value from 0 to 100, not '" + v + "'";
        return false;
      }
      o->gain = static_cast<int>(g);
    } else if (a == "--seconds") {
      if (!value(&v)) return false;
      if (!Number(v, 0.1, 86400 * 7, &o->seconds)) {
        *error = "--seconds needs a duration from 0.1 s up, not '" + v + "'";
        return false;
      }
    } else if (a == "--record") {
      if (!value(&o->recordDir)) return false;
      if (o->recordDir.empty()) {
        *error = "--record needs a directory";
        return false;
      }
    } else if (a == "--verbose" || a == "-v") {
      o->verbose = true;
    } else if (a == "--list-devices") {
      o->listDevices = true;
    } else {
      *error = "unknown argument '" + a + "'";
      return false;
    }
  }
  if (o->help || o->listDevices) return true;
  if (o->transport == Transport::None) {
    *error = "choose --http HOST:PORT or --udp HOST:PORT";
    return false;
  }
  if (inputs > 1) {
    *error = "choose one input: --input, --tone or --mic";
    return false;
  }
  if (o->transport == Transport::Http) {
    if (o->codec == 1) {
      *error = "G.726 goes over --udp only: the HTTP transport always sends G.711 (mulaw or alaw)";
      return false;
    }
    if (o->target.ipv6) {
      *error = "the HTTP transport reaches IPv4 cameras only; use --udp for [" + o->target.host + "]";
      return false;
    }
    if (!o->recordDir.empty()) {
      *error = "--record works with --udp only: the HTTP transport writes no recordings";
      return false;
    }
  } else if (o->haveUser || !o->passwordFile.empty()) {
    *error = "--user and --password-file are for --http: the UDP transport has no login";
    return false;
  }
  if (o->user.size() > 39) {
    *error = "the user name is longer than the 39 bytes a talk carries";
    return false;
  }
  if (o->target.host.size() > 1023) {
    *error = "the host is longer than the 1023 bytes a talk carries";
    return false;
  }
  return true;
}

}  // namespace talkline_talk
