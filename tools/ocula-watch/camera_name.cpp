/*
 * Derives a camera name from an input and checks names that were given. Both ways share Forbidden
 * and the length limit: NameFromInput replaces and cuts what CheckCameraName would refuse, so a
 * made name passes the check.
 */
#include "tools/ocula-watch/camera_name.h"

#include "tools/ocula-watch/input_url.h"

namespace ocula_watch {

namespace {

// The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count as
// control characters.
bool Forbidden(char c) { return c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

std::string Cleaned(std::string s) {
  for (char& c : s)
    if (Forbidden(c)) c = '_';
  if (s.size() > kMaxCameraNameBytes) s.resize(kMaxCameraNameBytes);
  return s;
}

}  // namespace

std::string NameFromInput(const std::string& input) {
  if (input == "-") return "stdin";
  InputUrl u = ParseInputUrl(input);
  std::string name;
  if (u.network) {
    if (u.host.empty())  // udp://@:5004, rtp://:5004
      name = u.port.empty() ? u.scheme : u.scheme + "-" + u.port;
    else
      name = u.port.empty() ? u.host : u.host + ":" + u.port;
  } else {
    std::string path = u.path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    // Just the last extension goes: "gate.tar.gz" gives "gate.tar". A leading dot is no extension,
    // so ".gate" stays whole.
    name = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  }
  name = Cleaned(name);
  return name.empty() ? "camera" : name;
}

std::string CheckCameraName(const std::string& name) {
  if (name.empty()) return "a camera name cannot be empty";
  if (name.size() > kMaxCameraNameBytes) return "the camera name '" + name + "' is longer than 64 bytes";
  for (char c : name) {
    if (c == '/') return "the camera name '" + name + "' holds a '/'";
    if (Forbidden(c)) return "the camera name '" + name + "' holds '+', '#' or a control character";
  }
  return "";
}

}  // namespace ocula_watch
