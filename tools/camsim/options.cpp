/*
 * Turns argv into a checked Options in two steps. Apply takes the options one by one and judges
 * only the value of each; then CheckUdp or CheckHttp judges how they combine and fills in the
 * defaults that depend on the transport. The codec waits between the two as text, because the same
 * word becomes a Law over HTTP and a UdpCodec over UDP. A refusal leaves its message in *error,
 * and *o may by then be partly filled.
 */
#include "tools/camsim/options.h"

#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/number_text.h"

namespace camsim {

using camtalk_tools::GivenOption;
using camtalk_tools::OptionRule;
using camtalk_tools::ValueKind;

// The defaults named in this text are set elsewhere and have to change with it: the host in
// ListenAddress, the realm in CheckHttp, the packing in Options and, for --rtp, in CheckUdp.
// CAMTALK_STANDARD_OPTIONS_HELP is joined on by literal concatenation, so it must expand to a
// string literal.
const char kUsage[] =
    "Usage: camsim --http [HOST:]PORT [OPTION]...\n"
    "  or:  camsim --udp [HOST:]PORT --codec CODEC --wav FILE [OPTION]...\n"
    "Plays the camera's side of a talk: receives it, decodes it and writes it to a WAV file.\n"
    "\n"
    "  --http [HOST:]PORT   listen for the talk's HTTP POST on HOST (default 127.0.0.1; an IPv6\n"
    "                       address in brackets, [::1]:PORT); port 0 picks a free port and prints\n"
    "                       it as the first line of standard output\n"
    "  --udp [HOST:]PORT    receive the talk's datagrams instead (IPv4 or IPv6; port 0 as above);\n"
    "                       their 12-byte header is checked (datagrams with another header are\n"
    "                       counted, not decoded) and the payloads decoded in order with one\n"
    "                       decoder over the talk\n"
    "  --rtp                UDP: the talk is standard RTP (talkline-talk --rtp): each header is\n"
    "                       checked (version 2, the codec's payload type: 0, 8, or 96 to 127 for\n"
    "                       G.726), each stream (SSRC) decoded in sequence order with silence\n"
    "                       for what was lost; the summary counts lost, duplicated, reordered\n"
    "                       and late datagrams. G.726 is then packed least significant bits\n"
    "                       first (RFC 3551) unless --packing says otherwise\n"
    "  --user NAME          HTTP: demand Digest authentication (MD5, qop auth) as this user\n"
    "  --password-file FILE the password is the first line of FILE (never on the command line,\n"
    "                       never printed); goes with --user\n"
    "  --realm REALM        the realm of the Digest challenge (default camsim)\n"
    "  --codec CODEC        how the talk is decoded: mulaw (the HTTP default) or alaw; over UDP\n"
    "                       also g726-16, g726-24, g726-32 or g726-40\n"
    "  --packing msb|lsb    UDP G.726: code words packed most significant bits first (the\n"
    "                       talk's fixed-header default) or least (the --rtp default)\n"
    "  --wav FILE           write the decoded audio as 8 kHz 16-bit mono, valid while it grows\n"
    "  --seconds N          end the run after N seconds\n"
    "  --once               exit after the first talk has ended: HTTP, its streaming connection\n"
    "                       closed or its credentials were refused; UDP, no datagram for 2 s\n"
    "                       after the first one\n" CAMTALK_STANDARD_OPTIONS_HELP
    "\n"
    "SIGINT and SIGTERM end the run too. A one-line summary is printed on standard output at\n"
    "the end.\n"
    "\n"
    "Exit status:\n"
    "  0  the run ended (by --seconds, --once or a signal)\n"
    "  1  the run failed (the address cannot be listened on, a file cannot be written)\n"
    "  2  the command line was refused\n";

namespace {

// Help, version, quiet and verbose are not in this table: they arrive as fields of CommandLine and
// ParseOptions copies them. A name added here needs a branch in Apply too, which otherwise accepts
// the option and does nothing with it.
const std::vector<OptionRule> kOptions = {
    {"http", 0, ValueKind::Required},   {"udp", 0, ValueKind::Required},
    {"user", 0, ValueKind::Required},   {"realm", 0, ValueKind::Required},
    {"password-file", 0, ValueKind::Required},
    {"password", 0, ValueKind::Optional},  // refused: only here to say why
    {"codec", 0, ValueKind::Required},  {"packing", 0, ValueKind::Required},
    {"wav", 0, ValueKind::Required},    {"seconds", 0, ValueKind::Required},
    {"once", 0, ValueKind::None},       {"rtp", 0, ValueKind::None},
};

// Takes one option into *o; the codec's text waits in *codecText until the
// transport is known.
bool Apply(const GivenOption& g, Options* o, std::string* codecText, std::string* error) {
  const std::string& v = g.value;
  if (g.name == "http") {
    if (!ParseListenAddress(v, &o->httpListen, error)) return false;
    // Recorded apart from the address, since httpListen has a usable default and cannot show
    // whether the option was given.
    o->http = true;
  } else if (g.name == "udp") {
    if (!ParseListenAddress(v, &o->udpListen, error)) return false;
    o->udp = true;
  } else if (g.name == "packing") {
    if (v != "msb" && v != "lsb") {
      *error = "--packing takes msb or lsb, not '" + v + "'";
      return false;
    }
    o->msbFirst = v == "msb";
    // Keeps an explicit msb apart from the default, which is also msb; CheckUdp turns over only
    // the default.
    o->packingGiven = true;
  } else if (g.name == "user") {
    o->user = v;
  } else if (g.name == "realm") {
    o->realm = v;
  } else if (g.name == "password-file") {
    // Other users can often read a command line in the process list. The message leaves out the
    // value, so the password is not repeated on standard error.
    o->passwordFile = v;
  } else if (g.name == "password") {
    *error = "a password is never taken on the command line; use --password-file FILE";
    return false;
  } else if (g.name == "codec") {
    *codecText = v;
  } else if (g.name == "once") {
    o->once = true;
  } else if (g.name == "rtp") {
    o->rtp = true;
  } else if (g.name == "wav") {
    o->wavPath = v;
  } else if (g.name == "seconds") {
    // The lower limit keeps out 0, which in Options means a run without an end. The upper one, 1e9
    // seconds, is 1e18 ns and still fits the 64-bit count of a nanosecond clock in Deadline.
    if (!camtalk_tools::ParseDecimal(v, 1e-3, 1e9, &o->seconds)) {
      *error = "--seconds takes a positive number, not '" + v + "'";
      return false;
    }
  }
  return true;
}

bool CheckUdp(Options* o, const std::string& codecText, std::string* error) {
  // There is no default codec over UDP, so a missing name is refused with the same message as an
  // unknown one.
  if (codecText.empty() || !ParseUdpCodec(codecText, &o->udpCodec)) {
    *error = "--udp needs --codec mulaw, alaw, g726-16, g726-24, g726-32 or g726-40";
    return false;
  }
  if (o->wavPath.empty()) {
    *error = "--udp needs --wav FILE";
    return false;
  }
  // So --rtp alone gives lsb, --rtp --packing msb keeps msb, and without --rtp the default msb
  // stands.
  if (o->rtp && !o->packingGiven) o->msbFirst = false;  // RFC 3551's order
  // The realm is still empty here unless the user gave one, because only CheckHttp fills in its
  // default.
  if (!o->user.empty() || !o->passwordFile.empty() || !o->realm.empty()) {
    *error = "--user, --password-file and --realm belong to --http";
    return false;
  }
  return true;
}

bool CheckHttp(Options* o, const std::string& codecText, std::string* error) {
  // Tested before the missing transport, so `camsim --rtp` is told that --rtp belongs to --udp,
  // not that there is nothing to receive.
  if (o->packingGiven || o->rtp) {
    *error = std::string(o->rtp ? "--rtp" : "--packing") + " belongs to --udp";
    return false;
  }
  // Without --codec, law keeps its default, mu-law.
  if (!codecText.empty() && !ParseLaw(codecText, &o->law)) {
    *error = "--codec takes mulaw or alaw, not '" + codecText + "'";
    return false;
  }
  if (!o->http) {
    *error = "nothing to receive: give --http [HOST:]PORT or --udp [HOST:]PORT";
    return false;
  }
  // True when exactly one of the two is empty; both empty means a run without authentication.
  if (o->user.empty() != o->passwordFile.empty()) {
    *error = "--user and --password-file go together";
    return false;
  }
  if (!o->realm.empty() && o->user.empty()) {
    *error = "--realm needs --user";
    return false;
  }
  // Has to come after the test above: filled in earlier, the default would make a run without
  // --user fail with "--realm needs --user".
  if (o->realm.empty()) o->realm = "camsim";
  return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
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
  std::string codecText;
  // Applied one after another, so when an option appears twice in the list the later value
  // replaces the earlier one.
  for (const GivenOption& g : line.options)
    if (!Apply(g, o, &codecText, error)) return false;
  // Help and version need no transport, so they skip the checks on combinations. A bad value next
  // to them has already been refused by the loop above.
  if (o->help || o->version) return true;
  if (o->http && o->udp) {
    *error = "--http and --udp are two cameras: give one of them";
    return false;
  }
  // CheckHttp also gets the case where neither transport was given, and reports it.
  return o->udp ? CheckUdp(o, codecText, error) : CheckHttp(o, codecText, error);
}

}  // namespace camsim
