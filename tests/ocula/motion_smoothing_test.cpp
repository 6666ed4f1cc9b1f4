// Smoothing and gray conversion of the motion detector, against the plain
// reference, bit for bit, on every code path this machine can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ocula/motion/gray_table.h"
#include "ocula/motion/smoothing.h"
#include "support/motion_reference.h"

namespace {

using ocula::SmoothKernel;

std::vector<SmoothKernel> Kernels() {
  std::vector<SmoothKernel> kernels;
  for (SmoothKernel k : {SmoothKernel::kPortable, SmoothKernel::kAvx2})
    if (ocula::SmoothKernelAvailable(k)) kernels.push_back(k);
  return kernels;
}

std::vector<unsigned char> RandomFrame(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> frame(static_cast<size_t>(width) * height * 3);
  for (auto& b : frame) b = static_cast<unsigned char>(rng());
  return frame;
}

// The first pixel index where two planes differ, or -1.
long FirstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

TEST(MotionGray, TableFollowsTheFormulaForEveryLevel) {
  for (int v = 0; v < 256; ++v) EXPECT_EQ(ocula::MotionGrayOf(static_cast<unsigned char>(v)), motion_ref::Gray(v)) << v;
}

TEST(MotionGray, RoundingLosesOneLevelExactlyAtTheKnownLevels) {
  const std::vector<int> lower = {23, 46, 57, 59, 92, 114, 118, 127, 184, 205, 223, 228, 236, 241, 249, 254};
  for (int v = 16; v < 256; ++v) {
    const bool isLower = std::find(lower.begin(), lower.end(), v) != lower.end();
    int expected = isLower ? v - 1 : v;
    if (expected > 235) expected = 235;
    EXPECT_EQ(ocula::MotionGrayOf(static_cast<unsigned char>(v)), expected) << v;
  }
  for (int v = 0; v < 16; ++v) EXPECT_EQ(ocula::MotionGrayOf(static_cast<unsigned char>(v)), 16) << v;
}

TEST(MotionSmoothing, UniformFramesGiveTheirLevelMinusOne) {
  struct Case {
    int level, smoothed, gray;
  };
  const Case cases[] = {{100, 99, 99}, {255, 254, 235}, {0, 0, 16}, {24, 23, 22}, {1, 0, 16}, {17, 16, 16}};
  const int w = 320, h = 240;
  for (SmoothKernel kernel : Kernels()) {
    for (const Case& c : cases) {
      const std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 3, static_cast<unsigned char>(c.level));
      std::vector<unsigned char> smoothed(static_cast<size_t>(w) * h), gray(smoothed.size());
      ocula::SmoothFrameWith(kernel, false, frame.data(), w, h, smoothed.data());
      ocula::SmoothFrameWith(kernel, true, frame.data(), w, h, gray.data());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
          ASSERT_EQ(smoothed[y * w + x], border ? 0 : c.smoothed) << c.level << " at " << x << "," << y;
          ASSERT_EQ(gray[y * w + x], border ? 16 : c.gray) << c.level << " at " << x << "," << y;
        }
    }
  }
}

TEST(MotionSmoothing, MatchesTheReferenceBitForBit) {
  struct Case {
    int width, height;
  };
  // The motion frame size, and sizes that exercise every tail of the rows.
  const Case cases[] = {{320, 240}, {3, 3}, {4, 5}, {9, 4}, {10, 3}, {13, 7}, {17, 6}, {2, 9}, {1, 1}, {319, 11}};
  for (SmoothKernel kernel : Kernels()) {
    for (const Case& c : cases) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::vector<unsigned char> frame = RandomFrame(c.width, c.height, seed * 977 + c.width);
        const std::vector<unsigned char> expected = motion_ref::Smooth(frame.data(), c.width, c.height);
        std::vector<unsigned char> expectedGray(expected.size());
        for (size_t i = 0; i < expected.size(); ++i) expectedGray[i] = static_cast<unsigned char>(motion_ref::Gray(expected[i]));
        std::vector<unsigned char> smoothed(expected.size()), gray(expected.size());
        ocula::SmoothFrameWith(kernel, false, frame.data(), c.width, c.height, smoothed.data());
        ocula::SmoothFrameWith(kernel, true, frame.data(), c.width, c.height, gray.data());
        const std::string where = "kernel " + std::to_string(static_cast<int>(kernel)) + " size " +
                                  std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(FirstDifference(smoothed, expected), -1) << where;
        EXPECT_EQ(FirstDifference(gray, expectedGray), -1) << where;
      }
    }
  }
}

// Frames whose neighbourhood sums land very close to whole levels, where a
// fused or reordered sum would round differently: every pixel of a 3 x 3
// block with the same bytes, levels swept across the frame.
TEST(MotionSmoothing, MatchesTheReferenceOnNearlyWholeSums) {
  const int w = 320, h = 240;
  std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        frame[3 * (y * w + x) + c] = static_cast<unsigned char>((x / 3 * 7 + y / 3 * 13 + c * 85) & 0xFF);
  const std::vector<unsigned char> expected = motion_ref::Smooth(frame.data(), w, h);
  for (SmoothKernel kernel : Kernels()) {
    std::vector<unsigned char> smoothed(expected.size());
    ocula::SmoothFrameWith(kernel, false, frame.data(), w, h, smoothed.data());
    EXPECT_EQ(FirstDifference(smoothed, expected), -1) << static_cast<int>(kernel);
  }
}

TEST(MotionSmoothing, PublicEntryPointsUseAnEquivalentPath) {
  const std::vector<unsigned char> frame = RandomFrame(320, 240, 42);
  const std::vector<unsigned char> expected = motion_ref::Smooth(frame.data(), 320, 240);
  std::vector<unsigned char> smoothed(expected.size()), gray(expected.size());
  ocula::SmoothFrame(frame.data(), 320, 240, smoothed.data());
  ocula::SmoothFrameToGray(frame.data(), 320, 240, gray.data());
  EXPECT_EQ(FirstDifference(smoothed, expected), -1);
  for (size_t i = 0; i < gray.size(); ++i) ASSERT_EQ(gray[i], motion_ref::Gray(expected[i])) << i;
}

}  // namespace
