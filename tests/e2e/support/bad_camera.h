// tests/e2e/bad_camera.py, a camera that misbehaves on purpose, run as a
// child process in one of its modes on a free loopback port.
#pragma once

#include <string>

#include "e2e/support/process.h"

namespace e2e {

class BadCamera {
 public:
  BadCamera() = default;
  ~BadCamera();
  BadCamera(const BadCamera&) = delete;
  BadCamera& operator=(const BadCamera&) = delete;

  // False when Debian's Python 3 is missing or the camera does not come up.
  bool Start(const std::string& mode);
  int Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  static bool Available();

 private:
  Background bg_;
  int port_ = 0;
};

}  // namespace e2e
