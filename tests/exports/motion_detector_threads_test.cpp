// Two detector objects driven by two threads at once each give exactly what
// they give alone (run under ThreadSanitizer by the threaded stage).
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "support/motion_detectors.h"

namespace {

using motion_test::EmptyResult;
using motion_test::Frame;
using motion_test::MotionLibrary;
using motion_test::Scene;

// The input for one detector. Both threads only read their camera, so it needs no lock.
struct Camera {
  int width, height;
  std::vector<Frame> frames;
};

// The box flickers between 220 and 30 as it moves. At 320 x 240 with step 7 it is 53 x 48 pixels
// and its left edge goes from 5 to 82, well inside the frame.
Camera MakeCamera(int width, int height, int step) {
  Camera c{width, height, {}};
  for (int i = 0; i < 12; ++i)
    c.frames.push_back(Scene(width, height, {{5 + step * i, height / 4, width / 6, height / 5, i % 2 ? 220 : 30}}));
  return c;
}

// One detector over a camera's frames: per call, a hash of the result,
// the mask and the painted frame.
std::vector<uint64_t> Watch(MotionLibrary& lib, const Camera& camera, const VidanMotionOptions* options) {
  VidanMotionDetector* d = lib.open(camera.width, camera.height, options);
  std::vector<uint64_t> digests;
  // An empty list reports the failure; the test's size checks catch it before anything is
  // compared.
  if (d == nullptr) return digests;
  std::vector<unsigned char> mask(static_cast<size_t>(camera.width) * camera.height);
  for (const Frame& source : camera.frames) {
    // The call paints in place, and the camera's frames are needed again for later runs.
    Frame f = source;
    VidanMotionResult r = EmptyResult();
    // The hash starts afresh for each frame, so a difference points to the call where it arose. It
    // depends on byte order, and its unsigned multiplication wraps by definition.
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const unsigned char* p, size_t n) {
      for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const int32_t painted = lib.process(d, f.data(), mask.data(), &r);
    mix(reinterpret_cast<const unsigned char*>(&painted), sizeof painted);
    mix(reinterpret_cast<const unsigned char*>(&r), sizeof r);
    mix(mask.data(), mask.size());
    mix(f.data(), f.size());
    digests.push_back(h);
  }
  lib.close(d);
  return digests;
}

TEST(MotionDetectorThreads, TwoDetectorsOnTwoThreadsGiveWhatEachGivesAlone) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  const Camera first = MakeCamera(320, 240, 7), second = MakeCamera(352, 288, 11);
  // The second detector uses other options and another size than the first, so any state shared
  // between them would be likely to change a digest.
  VidanMotionOptions guarded{};
  guarded.size = sizeof guarded;
  guarded.lightingGuard = 0.5;
  guarded.pixelOrder = VIDAN_MOTION_RGB;
  const std::vector<uint64_t> firstAlone = Watch(lib, first, nullptr);
  const std::vector<uint64_t> secondAlone = Watch(lib, second, &guarded);
  // Makes sure the reference runs are complete; otherwise two failed runs would compare as equal
  // empty lists.
  ASSERT_EQ(firstAlone.size(), first.frames.size());
  ASSERT_EQ(secondAlone.size(), second.frames.size());

  for (int round = 0; round < 3; ++round) {
    std::vector<uint64_t> firstTogether, secondTogether;
    // Each thread opens, drives and closes its own detector, so these calls can overlap too. Each
    // writes only its own vector, which is read after the join.
    std::thread a([&] { firstTogether = Watch(lib, first, nullptr); });
    std::thread b([&] { secondTogether = Watch(lib, second, &guarded); });
    a.join();
    b.join();
    EXPECT_EQ(firstTogether, firstAlone) << "round " << round;
    EXPECT_EQ(secondTogether, secondAlone) << "round " << round;
  }
}

}  // namespace
