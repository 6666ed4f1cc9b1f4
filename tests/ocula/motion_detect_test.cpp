// Vidan_MotionDetect as the host calls it. The warm-up happens once per
// process, and CTest runs every test case in a process of its own, so each
// TEST starts with a fresh detector; the labelling cases use the first call,
// whose mask is the caller's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "include/ocula.h"
#include "ocula/platform/processor_features.h"
#include "ocula/motion/motion_state.h"
#include "support/motion_reference.h"

namespace {

using motion_ref::H;
using motion_ref::Plane;
using motion_ref::W;

// Drives the one-call detector on W x H frames and checks its result, mask, debug lines and
// painted pixels together. Refusals must leave all of them and the frame counter alone. The
// labelling cases hand a ready mask to the first call, the warm-up case follows four calls, and
// the last test compares twelve calls with a reference chain built step by step. Detector state
// lasts for the whole process, so the tests depend on running in separate processes.
constexpr size_t kPixels = static_cast<size_t>(W) * H;

// Collects debug lines for as long as it lives. The handler keeps the object's address, so the
// object must stay where it was built; the destructor unregisters it. Each line is copied into a
// string, so it stays valid after the callback returns.
struct DebugLines {
  std::vector<std::string> lines;
  DebugLines() { Vidan_SetDebugHandler(&DebugLines::Take, this); }
  ~DebugLines() { Vidan_SetDebugHandler(nullptr, nullptr); }
  static void Take(const char* line, void* context) { static_cast<DebugLines*>(context)->lines.emplace_back(line); }
};

// The same seed gives the same frame everywhere, as mt19937's output is fixed by the standard.
// Bytes run from 60 to 60 + 79 + 20 + 2 = 161, so no texture pixel can be mistaken for the painted
// 0, 0, 255.
std::vector<unsigned char> TexturedFrame(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> frame(kPixels * 3);
  for (size_t i = 0; i < kPixels; ++i)
    for (int c = 0; c < 3; ++c)
      frame[3 * i + c] = static_cast<unsigned char>(60 + (i % W) / 4 + c * 10 + rng() % 3);
  return frame;
}

int RedPixels(const std::vector<unsigned char>& frame) {
  int n = 0;
  for (size_t i = 0; i < kPixels; ++i) n += frame[3 * i] == 0 && frame[3 * i + 1] == 0 && frame[3 * i + 2] == 255;
  return n;
}

// Does no clipping: the box must lie within the plane.
void Box(Plane& mask, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) mask[y * W + x] = 255;
}

TEST(MotionDetect, RefusesOtherSizesAndNullBuffersTouchingNothing) {
  struct Case {
    int width, height;
    bool nullFrame, nullMask;
  };
  // -320 x -240 and 240 x 320 have the same product as the accepted size, so a check of the pixel
  // count alone would let them through.
  const Case cases[] = {{320, 480, false, false}, {640, 240, false, false}, {0, 0, false, false},
                        {-320, -240, false, false}, {240, 320, false, false}, {320, 240, true, false},
                        {320, 240, false, true},  {320, 240, true, true}};
  std::vector<unsigned char> frame = TexturedFrame(1);
  const std::vector<unsigned char> frameBefore = frame;
  // 0x5A is neither 0 nor 255, so clearing or marking the mask would show.
  Plane mask(kPixels, 0x5A);
  DebugLines debug;
  for (const Case& c : cases) {
    EXPECT_EQ(Vidan_MotionDetect(c.nullFrame ? nullptr : frame.data(), c.width, c.height,
                                 c.nullMask ? nullptr : mask.data()),
              -1)
        << c.width << "x" << c.height;
  }
  EXPECT_EQ(frame, frameBefore);
  EXPECT_EQ(mask, Plane(kPixels, 0x5A));
  EXPECT_EQ(ocula::g_motionState.frameCounter, 0) << "the detector did not advance";
  EXPECT_TRUE(debug.lines.empty());
}

TEST(MotionDetect, TwoObjectsOnTheFirstCallAreReportedAndPainted) {
  std::vector<unsigned char> frame = TexturedFrame(2);
  const std::vector<unsigned char> before = frame;
  Plane mask(kPixels, 0);
  Box(mask, 10, 10, 34, 25);    // 850 pixels, labelled first
  Box(mask, 50, 100, 137, 9);   // 1233 pixels
  Box(mask, 250, 200, 10, 10);  // 100 pixels: too small
  DebugLines debug;
  EXPECT_EQ(Vidan_MotionDetect(frame.data(), W, H, mask.data()), 1);
  EXPECT_EQ(debug.lines, (std::vector<std::string>{"\n", "CC:850 ", "CC:1233 ", "\n", "Object count:2\n", "\n"}));
  // 850 + 1233. With the loop below, which finds every pixel outside the two objects unchanged,
  // this proves that exactly the object pixels were painted.
  EXPECT_EQ(RedPixels(frame), 2083);
  for (size_t i = 0; i < kPixels; ++i) {
    // The second condition leaves out the 100-pixel box, which is set in the mask but too small to
    // be painted.
    const bool object = mask[i] == 255 && !(i % W >= 250 && i / W >= 200);
    if (!object) {
      ASSERT_TRUE(std::equal(&frame[3 * i], &frame[3 * i + 3], &before[3 * i])) << "pixel " << i;
    }
  }
}

TEST(MotionDetect, EmptyMaskReportsNoObjectAndLeavesTheFrame) {
  std::vector<unsigned char> frame = TexturedFrame(3);
  const std::vector<unsigned char> before = frame;
  Plane mask(kPixels, 0);
  DebugLines debug;
  EXPECT_EQ(Vidan_MotionDetect(frame.data(), W, H, mask.data()), 0);
  EXPECT_EQ(debug.lines, (std::vector<std::string>{"\n", "\n", "Object count:0\n", "\n"}));
  EXPECT_EQ(frame, before);
}

// The frames differ from the start, so a mask made too early could show changes; mask and frame
// must both stay as they were.
TEST(MotionDetect, WarmUpCallsWithAZeroedMaskReturn0) {
  for (int call = 1; call <= 4; ++call) {
    std::vector<unsigned char> frame = TexturedFrame(10 + call);  // every frame differs
    const std::vector<unsigned char> before = frame;
    Plane mask(kPixels, 0);
    EXPECT_EQ(Vidan_MotionDetect(frame.data(), W, H, mask.data()), 0) << call;
    EXPECT_EQ(frame, before) << call;
    EXPECT_EQ(mask, Plane(kPixels, 0)) << call;
  }
}

// The whole export over a scene with a moving box, against the reference
// steps chained by hand: mask, debug lines, painted frame and result. The
// calls alternate between the portable and the AVX2 paths (where present).
TEST(MotionDetect, MovingBoxMatchesTheReferenceChain) {
  std::vector<Plane> grays;
  DebugLines debug;
  int paintedCalls = 0;
  for (int call = 1; call <= 12; ++call) {
    std::vector<unsigned char> frame = TexturedFrame(100 + call);
    // The box moves 9 right and 3 down per call, less than its 30 x 40 size, so successive
    // positions overlap. At call 12 it starts at (128, 96), still well inside the frame.
    const int bx = 20 + 9 * call, by = 60 + 3 * call;
    for (int y = by; y < by + 40; ++y)
      for (int x = bx; x < bx + 30; ++x)
        for (int c = 0; c < 3; ++c) frame[3 * (y * W + x) + c] = static_cast<unsigned char>(200 + c * 20);
    // The blob exists in one frame only, but that frame is among the latest three for calls 7, 8
    // and 9.
    if (call == 7)  // a second, short-lived blob
      for (int y = 180; y < 200; ++y)
        for (int x = 250; x < 300; ++x) frame[3 * (y * W + x) + 1] = 10;

    // Reference chain.
    const Plane smoothed = motion_ref::Smooth(frame.data(), W, H);
    Plane gray(kPixels);
    for (size_t i = 0; i < kPixels; ++i) gray[i] = static_cast<unsigned char>(motion_ref::Gray(smoothed[i]));
    if (call > 1) grays.push_back(gray);  // the first call's frame is not kept
    Plane expectedMask(kPixels, 0);
    // The first mask comes at call 5, when grays holds calls 2 to 5; it is built from calls 3, 4
    // and 5. Until then the expected mask stays zero.
    if (grays.size() >= 4) {
      const size_t n = grays.size();
      expectedMask = motion_ref::MotionMask(grays[n - 3], grays[n - 2], grays[n - 1]);
    }
    const std::vector<int32_t> labels = motion_ref::Label(expectedMask);
    std::vector<int> counts(100, 0);
    for (int32_t l : labels)
      if (l < 100) ++counts[l];
    std::vector<std::string> expectedLines = {"\n"};
    int objects = 0;
    for (int l = 1; l < 100; ++l)
      if (counts[l] > 300) {
        expectedLines.push_back("CC:" + std::to_string(counts[l]) + " ");
        ++objects;
      }
    expectedLines.insert(expectedLines.end(), {"\n", "Object count:" + std::to_string(objects) + "\n", "\n"});
    // Copied before the export runs, because the export paints into the caller's frame.
    std::vector<unsigned char> expectedFrame = frame;
    int expectedResult = 0;
    for (size_t i = 0; i < kPixels; ++i)
      if (labels[i] > 0 && labels[i] < 100 && counts[labels[i]] > 300) {
        expectedFrame[3 * i] = 0, expectedFrame[3 * i + 1] = 0, expectedFrame[3 * i + 2] = 255;
        expectedResult = 1;
      }

    Plane mask(kPixels, 0);
    debug.lines.clear();
    // Odd calls take the portable path. Both paths work on the same running state, so frames kept
    // by one must suit the other.
    ocula::ForcePortablePaths(call % 2 != 0);
    const int32_t result = Vidan_MotionDetect(frame.data(), W, H, mask.data());
    // Switched back before the ASSERTs, which leave the test on failure.
    ocula::ForcePortablePaths(false);
    ASSERT_EQ(result, expectedResult) << "call " << call;
    ASSERT_EQ(mask, expectedMask) << "call " << call;
    ASSERT_EQ(debug.lines, expectedLines) << "call " << call;
    ASSERT_EQ(frame, expectedFrame) << "call " << call;
    paintedCalls += expectedResult;
  }
  // Only calls 5 to 12 can have a mask, so at least six of those eight must paint.
  EXPECT_GE(paintedCalls, 6) << "the scene must actually show motion";
}

}  // namespace
