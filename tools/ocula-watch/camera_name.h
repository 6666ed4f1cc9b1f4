// Camera names: every event, the summary and the MQTT topics carry them, so a
// name is never empty and holds no '/' (nor MQTT's wildcards '+' and '#', nor
// control characters).
#pragma once

#include <cstddef>
#include <string>

namespace ocula_watch {

constexpr size_t kMaxCameraNameBytes = 64;

// A name made from the input: a file's base name without its extension, a
// URL's host and port ("10.0.0.5:554"), "stdin" for "-"; characters a name
// may not hold become '_'.
std::string NameFromInput(const std::string& input);

// "" when name may be used as it stands, else why not.
std::string CheckCameraName(const std::string& name);

}  // namespace ocula_watch
