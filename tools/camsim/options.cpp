#include "tools/camsim/options.h"

#include <cstdlib>
#include <cstring>

namespace camsim {

const char* UsageText() {
  return "usage: camsim --http [HOST:]PORT [--user NAME --password-file FILE [--realm REALM]]\n"
         "              [--codec mulaw|alaw] [--wav FILE] [--seconds N] [--once]\n"
         "       camsim --udp [HOST:]PORT --codec mulaw|alaw|g726-16|g726-24|g726-32|g726-40\n"
         "              [--packing msb|lsb] --wav FILE [--seconds N] [--once]\n"
         "\n"
         "Plays the camera's side of a talk: receives it, decodes it and writes it to a WAV file.\n"
         "  --http [HOST:]PORT   listen for the talk's HTTP POST on HOST (default 127.0.0.1; an IPv6\n"
         "                       address in brackets, [::1]:PORT); port 0 picks a free port and prints\n"
         "                       it as the first line of standard output\n"
         "  --udp [HOST:]PORT    receive the talk's datagrams instead (IPv4 or IPv6; port 0 as above);\n"
         "                       their 12-byte header is checked (datagrams with another header are\n"
         "                       counted, not decoded) and the payloads decoded in order with one\n"
         "                       decoder over the talk\n"
         "  --user NAME          HTTP: demand Digest authentication (MD5, qop auth) as this user\n"
         "  --password-file FILE the password is the first line of FILE (never on the command line,\n"
         "                       never printed); goes with --user\n"
         "  --realm REALM        the realm of the Digest challenge (default camsim)\n"
         "  --codec CODEC        how the talk is decoded: mulaw (the HTTP default) or alaw; over UDP\n"
         "                       also g726-16, g726-24, g726-32 or g726-40\n"
         "  --packing msb|lsb    UDP G.726: code words packed most significant bits first (the\n"
         "                       talk's, default) or least\n"
         "  --wav FILE           write the decoded audio as 8 kHz 16-bit mono, valid while it grows\n"
         "  --seconds N          end the run after N seconds\n"
         "  --once               exit after the first talk has ended: HTTP, its streaming connection\n"
         "                       closed or its credentials were refused; UDP, no datagram for 2 s\n"
         "                       after the first one\n"
         "SIGINT and SIGTERM end the run too. A one-line summary is printed on exit.\n";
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
    } else if (arg == "--once") {
      o->once = true;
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
