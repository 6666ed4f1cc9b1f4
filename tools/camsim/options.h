// camsim's command line.
#pragma once

#include <string>

#include "tools/camsim/g711_law.h"
#include "tools/camsim/listen_address.h"

namespace camsim {

struct Options {
  bool help = false;
  bool http = false;
  ListenAddress httpListen;
  std::string user;          // --user: demand Digest with these credentials
  std::string realm;         // --realm (default "camsim")
  std::string passwordFile;  // --password-file: the password is its first line
  Law law = Law::MuLaw;      // --codec mulaw|alaw
  std::string wavPath;       // --wav FILE
  double seconds = 0;        // --seconds N; 0 runs until SIGINT or SIGTERM
};

// False with a message in *error.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

const char* UsageText();

}  // namespace camsim
