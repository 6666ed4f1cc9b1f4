// GStreamer's ONVIF RTSP server (tests/cameras/onvif_camera.py) as the
// camera of a test: started on a free loopback port, its events read line
// by line, the samples its backchannel decoded read back from its WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "talkline/support/child_process_posix.h"

namespace talkline_test {

class OnvifCamera {
 public:
  // Starts the camera with these extra options; false when it did not come
  // up (its output is in Log()).
  bool Start(const std::vector<std::string>& options);
  int Port() const { return port_; }
  std::string Url(const std::string& host = "127.0.0.1") const;
  // Reads events until one starts with prefix; false when none came in time.
  bool WaitFor(const std::string& prefix, int timeoutMs = 10000);
  const std::vector<std::string>& Events() const { return events_; }
  // Ends the camera; its output so far.
  std::string Stop();

 private:
  ChildProcess child_;
  int port_ = 0;
  std::vector<std::string> events_;
};

// The 16-bit mono samples of a WAV file the camera wrote (empty when it
// cannot be read).
std::vector<int16_t> ReadCameraWav(const std::string& path);

}  // namespace talkline_test
