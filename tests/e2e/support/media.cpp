/*
 * Runs ffmpeg and ffprobe through Execute, each with a limit of 120 seconds, and reduces the
 * result to a bool, a Probe or raw pixels. FrameAt builds on Ffmpeg and passes the picture through
 * a temporary directory that vanishes on return.
 */
#include "e2e/support/media.h"

#include <cstdlib>
#include <sstream>

#include "e2e/support/process.h"

namespace e2e {

bool Ffmpeg(const std::vector<std::string>& args, std::string* err) {
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  RunResult r = Execute(cmd, std::chrono::seconds(120));
  if (err) *err = r.err;
  return r.exitCode == 0;
}

Probe ProbeVideo(const std::string& path) {
  Probe p;
  RunResult r = Execute({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                     "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", path},
                    std::chrono::seconds(120));
  if (r.exitCode != 0) return p;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // Each useful line is key=value: "width=640" splits at the equals sign into "width" and "640".
    // Text that is no number becomes 0.
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    if (key == "width") p.width = std::atoi(value.c_str());
    if (key == "height") p.height = std::atoi(value.c_str());
    if (key == "nb_read_frames") p.frames = std::atol(value.c_str());
  }
  // Exit code 0 is not enough: a file without a video stream prints no codec or width, and ok
  // stays false.
  p.ok = !p.codec.empty() && p.width > 0;
  return p;
}

std::vector<uint8_t> FrameAt(const std::string& path, double seconds, int width, int height) {
  TempDir dir;
  std::string raw = dir.File("frame.rgb");
  if (!Ffmpeg({"-ss", std::to_string(seconds), "-i", path, "-frames:v", "1", "-s",
               std::to_string(width) + "x" + std::to_string(height), "-f", "rawvideo", "-pix_fmt", "rgb24", raw}))
    return {};
  std::string bytes = ReadFile(raw);
  // RGB24 takes three bytes a pixel, so 320x240 must give 230400 bytes. Seeking past the end can
  // leave ffmpeg successful but without a frame.
  if (bytes.size() != static_cast<size_t>(width) * height * 3) return {};
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace e2e
