// camsim's command line.
#pragma once

#include <string>

#include "tools/camsim/g711_law.h"
#include "tools/camsim/listen_address.h"
#include "tools/camsim/udp_receiver.h"

namespace camsim {

struct Options {
  bool help = false;
  bool version = false;
  bool quiet = false;    // -q: no notices on standard error
  bool verbose = false;
  bool http = false;
  ListenAddress httpListen;
  std::string user;          // --user: demand Digest with these credentials
  std::string realm;         // --realm (default "camsim")
  std::string passwordFile;  // --password-file: the password is its first line
  bool udp = false;
  ListenAddress udpListen;   // --udp [HOST:]PORT: receive the UDP talk instead
  Law law = Law::MuLaw;      // --codec mulaw|alaw (HTTP)
  UdpCodec udpCodec = UdpCodec::MuLaw;  // --codec mulaw|alaw|g726-16..40 (UDP)
  bool rtp = false;          // --rtp: the UDP talk in standard RTP
  bool msbFirst = true;      // --packing msb|lsb (UDP, G.726); lsb with --rtp
  bool packingGiven = false;
  std::string wavPath;       // --wav FILE
  double seconds = 0;        // --seconds N; 0 runs until SIGINT or SIGTERM
  bool once = false;         // --once: exit after the first talk has ended
};

// False with a usage error in *error.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

extern const char kUsage[];

}  // namespace camsim
