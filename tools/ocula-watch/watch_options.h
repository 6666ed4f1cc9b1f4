// Command line of ocula-watch.
#pragma once

#include <string>
#include <vector>

namespace ocula_watch {

struct WatchOptions {
  std::vector<std::string> inputs;  // INPUT or NAME=INPUT, as given
  std::string camerasFile;
  bool motion = false;
  bool tamper = false;
  std::string eventsPath;  // "-": standard output
  std::string mqttUrl;
  std::string annotatePath;
  std::string timelinePath;
  long maxFrames = 0;  // 0: all
  double stallTimeout = 5;
  int tamperConfirm = 1;
  bool help = false;
  bool version = false;
  bool quiet = false;
  bool verbose = false;
};

// Parses argv; false with a message in *error for a command line that is not understood.
bool ParseWatchOptions(int argc, char** argv, WatchOptions* options, std::string* error);

extern const char kWatchUsage[];

}  // namespace ocula_watch
