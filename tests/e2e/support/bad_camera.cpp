/*
 * Launches a Python script through Background and learns its port from the first line the script
 * prints. Start must succeed before the port means anything; destruction kills the child at once
 * with SIGKILL.
 */
#include "e2e/support/bad_camera.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace e2e {

namespace {
const char kPython[] = "/usr/bin/python3";  // Debian's, not one first on PATH
}

bool BadCamera::Available() { return access(kPython, X_OK) == 0; }

bool BadCamera::Start(const std::string& mode) {
  const std::string script = std::string(CAMTALK_SOURCE_DIR) + "/tests/e2e/bad_camera.py";
  if (!Available() || !bg_.Start({kPython, script, mode})) return false;
  // Up to 400 polls of 25 ms give about ten seconds. A first line that is no number yields 0, so
  // polling goes on.
  for (int i = 0; i < 400 && port_ == 0; ++i) {
    std::string out = bg_.Output();
    size_t eol = out.find('\n');
    if (eol != std::string::npos) port_ = std::atoi(out.substr(0, eol).c_str());
    if (!bg_.Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return port_ > 0;
}

BadCamera::~BadCamera() { bg_.Stop(SIGKILL, std::chrono::milliseconds(0)); }

}  // namespace e2e
