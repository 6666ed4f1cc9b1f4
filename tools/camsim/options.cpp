#include "tools/camsim/options.h"

#include <cstdlib>
#include <cstring>

namespace camsim {

const char* UsageText() {
  return "usage: camsim --http [HOST:]PORT [--user NAME --password-file FILE [--realm REALM]]\n"
         "              [--codec mulaw|alaw] [--wav FILE] [--seconds N]\n"
         "       camsim --udp [HOST:]PORT --codec mulaw|alaw|g726-16|g726-24|g726-32|g726-40\n"
         "              [--packing msb|lsb] --wav FILE [--seconds N]\n"
         "\n"
         "Plays the camera's side of a talk. --http listens for the talk's HTTP POST on\n"
         "HOST (default 127.0.0.1; an IPv6 address in brackets, [::1]:PORT); port 0 picks\n"
         "a free port and prints it as the first line of standard output. With --user the\n"
         "talk must authenticate with Digest (MD5, qop auth); the password is the first\n"
         "line of --password-file and is never printed. The body is decoded as --codec\n"
         "(default mulaw) and written to --wav as 8 kHz 16-bit mono, valid while it grows.\n"
         "--seconds ends the run; so do SIGINT and SIGTERM. A one-line summary is printed\n"
         "on exit.\n"
         "--udp receives the talk's datagrams instead (IPv4 or IPv6; port 0 as above),\n"
         "checks their 12-byte header (datagrams with another header are counted, not\n"
         "decoded) and decodes the payloads in order with one decoder over the talk;\n"
         "G.726 code words are packed most significant bits first unless --packing lsb.\n";
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  std::string codecText;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--udp") {
      if (!value(&v) || !ParseListenAddress(v, &o->udpListen, error)) return false;
      o->udp = true;
      continue;
    }
    if (arg == "--packing") {
      if (!value(&v)) return false;
      if (v != "msb" && v != "lsb") {
        *error = "--packing takes msb or lsb, not '" + v + "'";
        return false;
      }
      o->msbFirst = v == "msb";
      o->packingGiven = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--http") {
      if (!value(&v) || !ParseListenAddress(v, &o->httpListen, error)) return false;
      o->http = true;
    } else if (arg == "--user") {
      if (!value(&o->user)) return false;
    } else if (arg == "--realm") {
      if (!value(&o->realm)) return false;
    } else if (arg == "--password-file") {
      if (!value(&o->passwordFile)) return false;
    } else if (arg == "--password") {
      *error = "a password is never taken on the command line; use --password-file FILE";
      return false;
    } else if (arg == "--codec") {
      if (!value(&v)) return false;
      codecText = v;
    } else if (arg == "--wav") {
      if (!value(&o->wavPath)) return false;
    } else if (arg == "--seconds") {
      if (!value(&v)) return false;
      char* end = nullptr;
      o->seconds = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(o->seconds > 0)) {
        *error = "--seconds takes a positive number, not '" + v + "'";
        return false;
      }
    } else {
      *error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (o->help) return true;
  if (o->http && o->udp) {
    *error = "--http and --udp are two cameras: give one of them";
    return false;
  }
  if (o->udp) {
    if (codecText.empty() || !ParseUdpCodec(codecText, &o->udpCodec)) {
      *error = "--udp needs --codec mulaw, alaw, g726-16, g726-24, g726-32 or g726-40";
      return false;
    }
    if (o->wavPath.empty()) {
      *error = "--udp needs --wav FILE";
      return false;
    }
    if (!o->user.empty() || !o->passwordFile.empty() || !o->realm.empty()) {
      *error = "--user, --password-file and --realm belong to --http";
      return false;
    }
    return true;
  }
  if (o->packingGiven) {
    *error = "--packing belongs to --udp";
    return false;
  }
  if (!codecText.empty() && !ParseLaw(codecText, &o->law)) {
    *error = "--codec takes mulaw or alaw, not '" + codecText + "'";
    return false;
  }
  if (!o->http) {
    *error = "nothing to receive: give --http [HOST:]PORT or --udp [HOST:]PORT";
    return false;
  }
  if (o->user.empty() != o->passwordFile.empty()) {
    *error = "--user and --password-file go together";
    return false;
  }
  if (!o->realm.empty() && o->user.empty()) {
    *error = "--realm needs --user";
    return false;
  }
  if (o->realm.empty()) o->realm = "camsim";
  return true;
}

}  // namespace camsim
