// Smoothing and gray conversion of the motion detector, against the plain
// reference, bit for bit, on every code path this machine can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ocula/platform/processor_features.h"
#include "ocula/motion/gray_table.h"
#include "ocula/motion/smoothing.h"
#include "support/motion_reference.h"

namespace {

// The code paths this machine runs: the portable one, and AVX2 where the
// processor has it.
std::vector<bool> Paths() {
  std::vector<bool> avx2 = {false};
  if (ocula::Avx2PathsUsable()) avx2.push_back(true);
  return avx2;
}

// Smooths on one path (toGray: the gray levels instead of the smoothed ones).
std::vector<unsigned char> SmoothOn(bool avx2, bool toGray, const std::vector<unsigned char>& frame, int w, int h) {
  std::vector<unsigned char> out(static_cast<size_t>(w) * h);
  ocula::ForcePortablePaths(!avx2);
  if (toGray)
    ocula::SmoothFrameToGray(frame.data(), w, h, out.data());
  else
    ocula::SmoothFrame(frame.data(), w, h, out.data());
  ocula::ForcePortablePaths(false);
  return out;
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
  for (bool avx2 : Paths()) {
    for (const Case& c : cases) {
      const std::vector<unsigned char> frame(static_cast<size_t>(w) * h * 3, static_cast<unsigned char>(c.level));
      const std::vector<unsigned char> smoothed = SmoothOn(avx2, false, frame, w, h);
      const std::vector<unsigned char> gray = SmoothOn(avx2, true, frame, w, h);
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
  const Case cases[] = {{320, 240}, {3, 3},  {4, 5},  {9, 4},  {10, 3},  {13, 7}, {17, 6},
                        {18, 5},   {19, 4}, {26, 3}, {34, 6}, {37, 5}, {2, 9},  {1, 1}, {319, 11}};
  for (bool avx2 : Paths()) {
    for (const Case& c : cases) {
      for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::vector<unsigned char> frame = RandomFrame(c.width, c.height, seed * 977 + c.width);
        const std::vector<unsigned char> expected = motion_ref::Smooth(frame.data(), c.width, c.height);
        std::vector<unsigned char> expectedGray(expected.size());
        for (size_t i = 0; i < expected.size(); ++i) expectedGray[i] = static_cast<unsigned char>(motion_ref::Gray(expected[i]));
        const std::vector<unsigned char> smoothed = SmoothOn(avx2, false, frame, c.width, c.height);
        const std::vector<unsigned char> gray = SmoothOn(avx2, true, frame, c.width, c.height);
        const std::string where = std::string(avx2 ? "AVX2" : "portable") + " size " +
                                  std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(FirstDifference(smoothed, expected), -1) << where;
        EXPECT_EQ(FirstDifference(gray, expectedGray), -1) << where;
      }
    }
  }
}

TEST(MotionSmoothing, RefusesRowsWiderThanItsTermRing) {
  const std::vector<unsigned char> frame(321 * 3 * 3, 9);
  std::vector<unsigned char> out(321 * 3, 0xEE);
  for (const auto& size : std::vector<std::pair<int, int>>{{321, 3}, {0, 3}, {3, 0}, {-1, 3}}) {
    EXPECT_FALSE(ocula::SmoothFrame(frame.data(), size.first, size.second, out.data())) << size.first;
    EXPECT_FALSE(ocula::SmoothFrameToGray(frame.data(), size.first, size.second, out.data())) << size.first;
  }
  EXPECT_EQ(out, std::vector<unsigned char>(321 * 3, 0xEE));
}

// The nine terms of a neighbourhood add up to a whole level in exact
// arithmetic exactly when the sum of 587 green + 114 blue + 299 red over its
// pixels is 1,000,000 (level 111) or 2,000,000 (level 222). Only there can
// the order of the additions, or a fused multiply-add, change the truncated
// level. This frame is tiled with such 3 x 3 neighbourhoods, one centred on
// every pixel (3i + 1, 3j + 1).
struct WholeSumFrame {
  static constexpr int w = 320, h = 240;
  std::vector<unsigned char> frame = std::vector<unsigned char>(static_cast<size_t>(w) * h * 3, 0);
  int orderSensitive = 0;  // neighbourhoods whose level changes when summed backwards

  WholeSumFrame() {
    std::mt19937 rng(17);
    for (int by = 0; by + 3 <= h; by += 3)
      for (int bx = 0; bx + 3 <= w; bx += 3) Fill(rng, bx, by, (bx / 3 + by / 3) % 4 == 0 ? 2000000 : 1000000);
  }

  void Fill(std::mt19937& rng, int bx, int by, long target) {
    for (;;) {
      unsigned char px[9][3];
      long rest = target;
      // Eight pixels around the mean the target needs, the ninth solved for.
      const int low = target > 1000000 ? 185 : 50, span = target > 1000000 ? 70 : 120;
      for (int k = 0; k < 8; ++k) {
        for (int c = 0; c < 3; ++c) px[k][c] = static_cast<unsigned char>(low + rng() % span);
        rest -= 114L * px[k][0] + 587L * px[k][1] + 299L * px[k][2];
      }
      if (!SolveLast(rest, px[8])) continue;
      double forward = 0, backward = 0, terms[9];
      for (int k = 0; k < 9; ++k) terms[k] = ((px[k][1] * 0.587 + px[k][0] * 0.114) + px[k][2] * 0.299) * 0.111;
      for (int k = 0; k < 9; ++k) forward += terms[k];
      for (int k = 8; k >= 0; --k) backward += terms[k];
      orderSensitive += static_cast<int>(forward) != static_cast<int>(backward);
      for (int k = 0; k < 9; ++k)
        std::copy(px[k], px[k] + 3, &frame[3 * ((by + k / 3) * w + bx + k % 3)]);
      return;
    }
  }

  static bool SolveLast(long rest, unsigned char* px) {
    for (long green = 0; green < 256; ++green)
      for (long blue = 0; blue < 256; ++blue) {
        const long red = rest - 587 * green - 114 * blue;
        if (red < 0) break;
        if (red % 299 == 0 && red / 299 < 256) {
          px[0] = static_cast<unsigned char>(blue), px[1] = static_cast<unsigned char>(green);
          px[2] = static_cast<unsigned char>(red / 299);
          return true;
        }
      }
    return false;
  }
};

TEST(MotionSmoothing, KeepsTheOrderOfAdditionsWhereSumsAreWhole) {
  const WholeSumFrame fixture;
  ASSERT_GT(fixture.orderSensitive, 1000) << "the fixture must hold sums that another order changes";
  const int w = WholeSumFrame::w, h = WholeSumFrame::h;
  const std::vector<unsigned char> expected = motion_ref::Smooth(fixture.frame.data(), w, h);
  for (bool avx2 : Paths()) {
    const std::vector<unsigned char> smoothed = SmoothOn(avx2, false, fixture.frame, w, h);
    EXPECT_EQ(FirstDifference(smoothed, expected), -1) << (avx2 ? "AVX2" : "portable");
  }
}

// The entry for frames of any size (the detector objects'), in both pixel
// orders, on rows wider than the process-wide detector's.
TEST(MotionSmoothing, AnyWidthEntryMatchesTheReferenceInBothOrders) {
  const struct {
    int width, height;
  } cases[] = {{1280, 5}, {641, 4}, {352, 6}};
  for (bool avx2 : Paths()) {
    for (const auto& c : cases) {
      const std::vector<unsigned char> bgr = RandomFrame(c.width, c.height, 31u + c.width);
      std::vector<unsigned char> expected = motion_ref::Smooth(bgr.data(), c.width, c.height);
      for (auto& v : expected) v = static_cast<unsigned char>(motion_ref::Gray(v));
      std::vector<unsigned char> rgb = bgr;
      for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
      std::vector<double> terms(3 * static_cast<size_t>(c.width));
      for (bool rgbOrder : {false, true}) {
        std::vector<unsigned char> gray(static_cast<size_t>(c.width) * c.height, 0xEE);
        ocula::ForcePortablePaths(!avx2);
        ocula::SmoothFrameToGray((rgbOrder ? rgb : bgr).data(), c.width, c.height, rgbOrder, terms.data(),
                                 gray.data());
        ocula::ForcePortablePaths(false);
        EXPECT_EQ(FirstDifference(gray, expected), -1)
            << (avx2 ? "AVX2" : "portable") << " " << c.width << "x" << c.height << " rgb " << rgbOrder;
      }
    }
  }
}

}  // namespace
