/*
 * Runs the camera script as a child process and talks to it through its output lines. The first
 * line carries the port, and later ones are events, which WaitFor reads on demand and keeps in
 * events_. ReadCameraWav stands apart and loads a WAV file as samples for comparison.
 */
#include "talkline/support/onvif_camera_posix.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "talkline/platform/wav_file.h"

namespace talkline_test {

bool OnvifCamera::Start(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"/usr/bin/python3", CAMTALK_SOURCE_DIR "/tests/cameras/onvif_camera.py"};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!child_.Start(argv)) return false;
  std::string line;
  // GStreamer's first start on a machine may build its registry.
  if (!child_.ReadLine(&line, 30000)) return false;
  // atoi gives 0 for a line that is no number, which the check below turns into a failed start.
  port_ = std::atoi(line.c_str());
  return port_ > 0;
}

std::string OnvifCamera::Url(const std::string& host) const {
  return "rtsp://" + host + ":" + std::to_string(port_) + "/onvif";
}

bool OnvifCamera::WaitFor(const std::string& prefix, int timeoutMs) {
  // Looks first at events read earlier, since a wait for another prefix may have consumed the one
  // wanted. An event is not used up by a match, so asking again for the same prefix succeeds at
  // once.
  for (const std::string& e : events_) {
    if (e.compare(0, prefix.size(), prefix) == 0) return true;
  }
  std::string line;
  while (child_.ReadLine(&line, timeoutMs)) {
    events_.push_back(line);
    if (line.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

std::string OnvifCamera::Stop() {
  child_.Stop(SIGTERM);
  std::string all;
  // ReadLine hands lines over without their newline, so it is put back here.
  for (const std::string& e : events_) all += e + "\n";
  return all + child_.Stdout() + child_.Stderr();
}

std::vector<int16_t> ReadCameraWav(const std::string& path) {
  std::FILE* f = nullptr;
  talkline::WavPcmInfo info;
  std::vector<int16_t> samples;
  if (talkline::OpenWavPcm(path, &f, &info) != talkline::WavCheck::Ok) return samples;
  samples.resize(info.dataBytes / 2);
  size_t got = samples.empty() ? 0 : std::fread(samples.data(), 2, samples.size(), f);
  // Cuts the list to what was really read, in case the file holds less than its header declares.
  samples.resize(got);
  std::fclose(f);
  if (info.channels == 2) {
    // Keeps the first channel of each pair, in place: {1, 9, 2, 8} becomes {1, 2}. This works
    // because the read position 2 * i is never behind the write position i.
    for (size_t i = 0; 2 * i < samples.size(); ++i) samples[i] = samples[2 * i];
    samples.resize(samples.size() / 2);
  }
  return samples;
}

}  // namespace talkline_test
