// Command line of ocula-watch.
#pragma once

#include <string>

namespace ocula_watch {

struct WatchOptions {
  std::string input;
  bool motion = false;
  bool tamper = false;
  std::string eventsPath;
  std::string annotatePath;
  std::string timelinePath;
  long maxFrames = 0;  // 0: all
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool verbose = false;
};

// Parses argv; false with a usage error in *error.
bool ParseWatchOptions(int argc, char** argv, WatchOptions* options, std::string* error);

extern const char kWatchUsage[];

}  // namespace ocula_watch
