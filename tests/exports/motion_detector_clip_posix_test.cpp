// A detector object with the default options gives, from its fifth call on,
// exactly what Vidan_MotionDetect gives over a real surveillance clip (OpenCV's
// vtest.avi, decoded and scaled to 320 x 240 BGR by FFmpeg): results, masks
// and painted frames, bit for bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/motion_detectors.h"

namespace {

using motion_test::EmptyResult;
using motion_test::Frame;
using motion_test::MotionLibrary;

constexpr int W = 320, H = 240;
constexpr int kFrames = 240;

std::string FindClip() {
  for (const char* path : {"/usr/share/doc/opencv-doc/examples/data/vtest.avi",
                           "/usr/share/opencv4/samples/data/vtest.avi"}) {
    struct stat info;
    if (stat(path, &info) == 0) return path;
  }
  return "";
}

// The clip's first `count` frames as 320 x 240 BGR.
std::vector<Frame> DecodeClip(const std::string& path, int count) {
  const std::string command = "ffmpeg -v error -nostdin -i '" + path + "' -vf scale=" + std::to_string(W) + ":" +
                              std::to_string(H) + " -frames:v " + std::to_string(count) +
                              " -pix_fmt bgr24 -f rawvideo -";
  std::vector<Frame> frames;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return frames;
  for (;;) {
    Frame f(static_cast<size_t>(W) * H * 3);
    if (std::fread(f.data(), 1, f.size(), pipe) != f.size()) break;
    frames.push_back(std::move(f));
  }
  pclose(pipe);
  return frames;
}

TEST(MotionDetectorClip, MatchesVidanMotionDetectBitForBit) {
  const std::string clip = FindClip();
  if (clip.empty()) GTEST_SKIP() << "vtest.avi (Debian's opencv-doc) is not installed";
  const std::vector<Frame> frames = DecodeClip(clip, kFrames);
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames)) << "ffmpeg did not decode " << clip;

  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  VidanMotionDetector* detector = lib.open(W, H, nullptr);
  ASSERT_NE(detector, nullptr);
  int paintedCalls = 0;
  for (int call = 1; call <= kFrames; ++call) {
    Frame legacyFrame = frames[call - 1], detectorFrame = frames[call - 1];
    std::vector<unsigned char> legacyMask(W * H, 0), detectorMask(W * H, 0);
    const int32_t legacy = lib.detect(legacyFrame.data(), W, H, legacyMask.data());
    VidanMotionResult result = EmptyResult();
    const int32_t painted = lib.process(detector, detectorFrame.data(), detectorMask.data(), &result);
    if (call < 5) continue;  // the legacy export's warm-up is longer
    ASSERT_EQ(painted, legacy) << "call " << call;
    ASSERT_EQ(detectorMask, legacyMask) << "call " << call;
    ASSERT_EQ(detectorFrame, legacyFrame) << "call " << call;
    EXPECT_EQ(result.painted, painted);
    EXPECT_EQ(result.objectCount > 0, painted == 1) << "call " << call;
    EXPECT_EQ(result.lightingChange, 0);
    paintedCalls += painted;
  }
  EXPECT_EQ(lib.close(detector), 1);
  EXPECT_GT(paintedCalls, kFrames / 4) << "the clip shows people walking: most calls find them";
}

}  // namespace
