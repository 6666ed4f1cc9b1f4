/*
 * Turns TOML tables and command-line arguments into CameraConfig records. LoadCamerasFile hands
 * the [[camera]] tables one by one to ReadCamera, which stops at the first bad key or value and
 * reports its line; CameraFromArgument splits NAME=INPUT and cannot fail. Both may leave a name
 * empty. NameCameras fills those in and refuses duplicates, so it has to run once the whole list
 * is gathered: it compares names within the vector it is given.
 */
#include "tools/ocula-watch/camera_list.h"

#include <sys/stat.h>

#include <set>
#include <sstream>
#include <toml++/toml.h>

#include "tools/ocula-watch/camera_name.h"

namespace ocula_watch {

namespace {

// ReadCamera refuses a key that is not in this set, so a new setting has to be added here, in the
// error text and in the reads that follow.
const std::set<std::string> kCameraKeys = {"name", "url", "mask", "motion", "tamper", "tamper_confirm", "stall_timeout"};

std::string Where(const std::string& path, const toml::source_region& at) {
  return path + ":" + std::to_string(at.begin.line);
}

// The slash stays on, so a file name can be appended directly: "/etc/cams.toml" gives "/etc/",
// while "cams.toml" gives "" and keeps the path relative to the working directory.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// One [[camera]] table; false with *error.
bool ReadCamera(const std::string& path, const toml::table& t, CameraConfig* c, std::string* error) {
  for (const auto& [key, node] : t) {
    if (!kCameraKeys.count(std::string(key.str()))) {
      *error = Where(path, node.source()) + ": unknown key '" + std::string(key.str()) +
               "' (a camera takes name, url, mask, motion, tamper, tamper_confirm, stall_timeout)";
      return false;
    }
  }
  // A key that is left out counts as success and leaves *out untouched; an empty string is an
  // error.
  auto text = [&](const char* key, std::string* out) {
    const toml::node* n = t.get(key);
    if (!n) return true;
    if (!n->is_string() || n->as_string()->get().empty()) {
      *error = Where(path, n->source()) + ": '" + key + "' must be a text that is not empty";
      return false;
    }
    *out = n->as_string()->get();
    return true;
  };
  auto flag = [&](const char* key, std::optional<bool>* out) {
    const toml::node* n = t.get(key);
    if (!n) return true;
    if (!n->is_boolean()) {
      *error = Where(path, n->source()) + ": '" + key + "' must be true or false";
      return false;
    }
    *out = n->as_boolean()->get();
    return true;
  };
  if (!text("name", &c->name) || !text("url", &c->input) || !text("mask", &c->maskPath)) return false;
  if (!flag("motion", &c->motion) || !flag("tamper", &c->tamper)) return false;
  // text() has already refused an empty url, so an empty input here means the key was left out.
  if (c->input.empty()) {
    *error = Where(path, t.source()) + ": a camera needs a url";
    return false;
  }
  if (!c->name.empty()) {
    std::string why = CheckCameraName(c->name);
    if (!why.empty()) {
      *error = Where(path, t.get("name")->source()) + ": " + why;
      return false;
    }
  }
  if (!c->maskPath.empty() && c->maskPath[0] != '/') c->maskPath = DirectoryOf(path) + c->maskPath;
  if (const toml::node* n = t.get("tamper_confirm")) {
    // value_exact takes a TOML integer and nothing else, so 3.0 is refused; the range check comes
    // before the cast to int.
    std::optional<int64_t> v = n->value_exact<int64_t>();
    if (!v || *v < 1 || *v > kMaxTamperConfirm) {
      *error = Where(path, n->source()) + ": 'tamper_confirm' must be a whole number from 1 to " +
               std::to_string(kMaxTamperConfirm);
      return false;
    }
    c->tamperConfirm = static_cast<int>(*v);
  }
  if (const toml::node* n = t.get("stall_timeout")) {
    std::optional<double> v = n->value<double>();  // integers too
    // Written as !(*v > 0) so that TOML's nan fails too; inf is stopped by the upper limit.
    if (!v || !(*v > 0) || *v > kMaxStallTimeout) {
      *error = Where(path, n->source()) + ": 'stall_timeout' must be a number of seconds above 0, at most 3600";
      return false;
    }
    c->stallTimeout = *v;
  }
  return true;
}

}  // namespace

// On false, the cameras read before the bad table are still in *cameras.
bool LoadCamerasFile(const std::string& path, std::vector<CameraConfig>* cameras, std::string* error) {
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source();
    if (at.begin.line == 0) {  // the file itself could not be read
      *error = "cannot read the cameras file " + path + ": " + std::string(e.description());
    } else {
      *error = path + ":" + std::to_string(at.begin.line) + ": " + std::string(e.description());
    }
    return false;
  }
  for (const auto& [key, node] : root) {
    if (key.str() != "camera") {
      *error = Where(path, node.source()) + ": unknown key '" + std::string(key.str()) +
               "' (the file holds [[camera]] tables)";
      return false;
    }
  }
  const toml::array* list = root["camera"].as_array();
  // A single [camera] table passes the key check above but is not an array, so it ends here as
  // well.
  if (!list || list->empty()) {
    *error = path + ": no camera in it (one [[camera]] table per camera, each with a url)";
    return false;
  }
  for (const toml::node& n : *list) {
    const toml::table* t = n.as_table();
    if (!t) {
      *error = Where(path, n.source()) + ": 'camera' must be [[camera]] tables";
      return false;
    }
    CameraConfig c;
    if (!ReadCamera(path, *t, &c, error)) return false;
    cameras->push_back(std::move(c));
  }
  return true;
}

CameraConfig CameraFromArgument(const std::string& argument) {
  CameraConfig c;
  size_t eq = argument.find('=');
  if (eq != std::string::npos && eq > 0 && eq + 1 < argument.size() && !IsFile(argument)) {
    std::string name = argument.substr(0, eq);
    // A URL's own '=' (rtsp://cam/live?channel=1) comes after a ':' or a '/'.
    if (name.find_first_of(":/") == std::string::npos && CheckCameraName(name).empty()) {
      c.name = name;
      c.input = argument.substr(eq + 1);
      return c;
    }
  }
  c.input = argument;
  return c;
}

// Given names are collected first, so a made name gives way to them even when they stand later in
// the list.
bool NameCameras(std::vector<CameraConfig>* cameras, std::string* error) {
  std::set<std::string> taken;
  for (const auto& c : *cameras) {
    if (c.name.empty()) continue;
    std::string why = CheckCameraName(c.name);
    if (!why.empty()) {
      *error = why;
      return false;
    }
    if (!taken.insert(c.name).second) {
      *error = "two cameras are named '" + c.name + "'";
      return false;
    }
  }
  for (auto& c : *cameras) {
    if (!c.name.empty()) continue;
    std::string base = NameFromInput(c.input), name = base;
    // Inputs a/gate.mp4 and b/gate.mp4 become "gate" and "gate-2". The base is shortened to make
    // room for the suffix: with "-2", a 64-byte base keeps 62 bytes.
    for (int n = 2; taken.count(name); ++n) {
      std::string suffix = "-" + std::to_string(n);
      name = base.substr(0, kMaxCameraNameBytes - suffix.size()) + suffix;
    }
    taken.insert(name);
    c.name = name;
  }
  return true;
}

}  // namespace ocula_watch
