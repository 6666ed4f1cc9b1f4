// The cameras of one run: from a cameras file (TOML) and from the command
// line's inputs (INPUT or NAME=INPUT), each with a unique name.
//
// The cameras file holds one [[camera]] table per camera:
//   [[camera]]
//   name = "gate"                  # optional: made from the url when left out
//   url = "rtsp://10.0.0.5/stream" # any file or URL FFmpeg reads (required)
//   mask = "gate-mask.png"         # optional: black where motion is ignored,
//                                  # relative to the cameras file
//   motion = true                  # optional: the run's settings otherwise
//   tamper = false
//   tamper_confirm = 3
//   stall_timeout = 5.0
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ocula_watch {

struct CameraConfig {
  std::string name;
  std::string input;     // as FFmpeg opens it (it may hold a password: show RedactedInput)
  std::string maskPath;  // "" for none
  // Unset: the run's own setting.
  std::optional<bool> motion;
  std::optional<bool> tamper;
  std::optional<int> tamperConfirm;
  std::optional<double> stallTimeout;
};

// Limits of the per-camera settings (the command line's options use them too).
constexpr int kMaxTamperConfirm = 1000;
constexpr double kMaxStallTimeout = 3600;

// Reads a cameras file into *cameras (appended); false with *error naming
// the file, the line and what is wrong.
bool LoadCamerasFile(const std::string& path, std::vector<CameraConfig>* cameras, std::string* error);

// One command-line input: "NAME=INPUT" when the text before the first '='
// is a valid camera name and the whole argument is not an existing file;
// INPUT alone otherwise (named later).
CameraConfig CameraFromArgument(const std::string& argument);

// Names every unnamed camera from its input, and makes made names unique
// with "-2", "-3"...; false when a given name is invalid or given twice.
bool NameCameras(std::vector<CameraConfig>* cameras, std::string* error);

}  // namespace ocula_watch
