// The motion mask: the detector's state machine over its calls and the
// three-frame differencing with its clean-up. The warm-up happens once per
// process, and CTest runs every test case in a process of its own, so each
// TEST starts with a fresh detector (frameCounter 0).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ocula/platform/processor_features.h"
#include "ocula/motion/motion_state.h"
#include "ocula/motion/prepare_motion_mask.h"
#include "support/motion_reference.h"

namespace {

using motion_ref::H;
using motion_ref::Plane;
using motion_ref::W;
using ocula::g_motionState;

constexpr size_t kPixels = static_cast<size_t>(W) * H;

Plane Uniform(unsigned char level) { return Plane(kPixels, level); }

int SetCount(const Plane& p) {
  int n = 0;
  for (unsigned char b : p) n += b == 255;
  return n;
}

// Feeds gray frames to UpdateMotionMask; returns the mask of the last call.
Plane Feed(const std::vector<Plane>& frames) {
  Plane mask(kPixels, 7);
  for (const Plane& f : frames) ocula::UpdateMotionMask(f.data(), 10, 10, mask.data());
  return mask;
}

void ExpectFreshDetector() { ASSERT_EQ(g_motionState.frameCounter, 0) << "each case needs a process of its own (CTest)"; }

TEST(MotionMask, FirstFourCallsWriteNoMaskAndTheFifthDoes) {
  ASSERT_NO_FATAL_FAILURE(ExpectFreshDetector());
  std::vector<unsigned char> frame(kPixels * 3, 80);
  for (int call = 1; call <= 5; ++call) {
    Plane mask(kPixels, 0xAB);
    ocula::PrepareMotionMask(frame.data(), mask.data());
    EXPECT_EQ(mask[0] | mask[1] | mask[2] | mask[3], 0) << "the first four bytes are always cleared";
    if (call < 5) {
      EXPECT_EQ(std::count(mask.begin() + 4, mask.end(), 0xAB), static_cast<long>(kPixels - 4)) << call;
    } else {
      EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), static_cast<long>(kPixels)) << "identical frames, no motion";
    }
    EXPECT_EQ(g_motionState.frameCounter, call);
  }
}

// One pixel away from the borders differs in the previous frame only.
TEST(MotionMask, OnePixelChangeInThePreviousFrame) {
  struct Case {
    int x, y, delta;
    int expectedSet;
  };
  const Case cases[] = {{100, 80, 10, 69}, {100, 80, -10, 69}, {5, 5, 200, 69},  {W - 6, H - 6, 60, 69},
                        {64, 30, 10, 69},  {100, 80, 9, 0},    {100, 80, -9, 0}};
  ASSERT_NO_FATAL_FAILURE(ExpectFreshDetector());
  Feed({Uniform(0), Uniform(120), Uniform(120), Uniform(120)});  // warm-up: from now on every call writes the mask
  for (const Case& c : cases) {
    const Plane base = Uniform(120);
    Plane changed = base;
    changed[c.y * W + c.x] = static_cast<unsigned char>(120 + c.delta);
    const Plane mask = Feed({base, changed, base});  // oldest, previous, newest
    EXPECT_EQ(SetCount(mask), c.expectedSet) << c.x << "," << c.y << " by " << c.delta;
    EXPECT_EQ(SetCount(mask) + std::count(mask.begin(), mask.end(), 0), static_cast<long>(kPixels));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (mask[y * W + x] == 255) {
          EXPECT_LE(std::abs(x - c.x), 4) << x << "," << y;
          EXPECT_LE(std::abs(y - c.y), 4) << x << "," << y;
        }
  }
}

TEST(MotionMask, IdenticalFramesAndLastingChangesGiveNoMotion) {
  ASSERT_NO_FATAL_FAILURE(ExpectFreshDetector());
  Feed({Uniform(0), Uniform(50)});
  EXPECT_EQ(SetCount(Feed({Uniform(50), Uniform(50)})), 0) << "three identical frames";
  // A light switched on: the change shows in one of the two differences only.
  EXPECT_EQ(SetCount(Feed({Uniform(200)})), 0) << "50, 50, 200";
  EXPECT_EQ(SetCount(Feed({Uniform(200)})), 0) << "50, 200, 200";
  EXPECT_EQ(SetCount(Feed({Uniform(200)})), 0) << "200, 200, 200";
}

TEST(MotionMask, CounterWrapsFrom30000To4KeepingTheSlotOrder) {
  ASSERT_NO_FATAL_FAILURE(ExpectFreshDetector());
  Feed({Uniform(0), Uniform(1), Uniform(2), Uniform(3)});
  ASSERT_EQ(g_motionState.frameCounter, 4);
  g_motionState.frameCounter = 30000;
  Feed({Uniform(30)});
  EXPECT_EQ(g_motionState.frameCounter, 4);
  EXPECT_EQ(g_motionState.frameSlots[2][W * H / 2], 30) << "a call made at 30000 uses slot 3";
  EXPECT_EQ(g_motionState.frameSlots[0][W * H / 2], 1);
  Feed({Uniform(31)});
  EXPECT_EQ(g_motionState.frameCounter, 5);
  EXPECT_EQ(g_motionState.frameSlots[0][W * H / 2], 31) << "the next call uses slot 1";
  EXPECT_EQ(g_motionState.frameSlots[2][W * H / 2], 30);
}

TEST(MotionMask, CounterRunsThroughTheSlotsInTurn) {
  ASSERT_NO_FATAL_FAILURE(ExpectFreshDetector());
  Feed({Uniform(0)});
  for (int call = 2; call <= 11; ++call) {
    Feed({Uniform(static_cast<unsigned char>(call))});
    const int slot = (call - 2) % 3;
    EXPECT_EQ(g_motionState.frameSlots[slot][0], call) << call;
    EXPECT_EQ(g_motionState.frameCounter, call);
  }
}

// Random gray sequences through the detector and through the reference:
// every mask must agree bit for bit, from sparse noise to dense change. The
// calls alternate between the portable and the AVX2 paths (where present).
TEST(MotionMask, MatchesTheReferenceOnRandomSequences) {
  ASSERT_NO_FATAL_FAILURE(ExpectFreshDetector());
  std::mt19937 rng(5);
  std::vector<Plane> frames;
  Plane mask(kPixels);
  ocula::UpdateMotionMask(Uniform(0).data(), 10, 10, mask.data());
  for (int call = 0; call < 24; ++call) {
    const int spread = 2 + (call % 6) * 4;  // noise amplitude: 2 .. 22 levels
    Plane f(kPixels);
    for (size_t i = 0; i < kPixels; ++i) f[i] = static_cast<unsigned char>(100 + rng() % spread);
    if (call % 5 == 4)  // a bright box somewhere
      for (int y = 30; y < 90; ++y)
        for (int x = 40 + call; x < 120 + call; ++x) f[y * W + x] = 230;
    frames.push_back(f);
    ocula::ForcePortablePaths(call % 2 != 0);
    ocula::UpdateMotionMask(f.data(), 10, 10, mask.data());
    ocula::ForcePortablePaths(false);
    if (frames.size() < 4) continue;  // slots 1 to 3 fill first
    const size_t n = frames.size();
    const Plane expected = motion_ref::MotionMask(frames[n - 3], frames[n - 2], frames[n - 1]);
    ASSERT_EQ(mask, expected) << "call " << call << ", noise " << spread;
  }
}

TEST(MotionMask, ThresholdsAreInclusiveAndIndependent) {
  struct Case {
    int older, newer;
  };
  const Case cases[] = {{10, 10}, {10, 10}, {10, 10}, {1, 30}, {30, 1}, {0, 0}, {-5, 7}, {255, 12}, {256, 3}, {1000, 1000}};
  ASSERT_NO_FATAL_FAILURE(ExpectFreshDetector());
  std::mt19937 rng(9);
  Plane mask(kPixels);
  ocula::UpdateMotionMask(Uniform(0).data(), 10, 10, mask.data());
  std::vector<Plane> frames;
  for (const Case& c : cases) {
    Plane f(kPixels);
    for (auto& b : f) b = static_cast<unsigned char>(rng() % 256 < 20 ? rng() : 128);
    frames.push_back(f);
    ocula::ForcePortablePaths(frames.size() % 2 != 0);
    ocula::UpdateMotionMask(f.data(), c.older, c.newer, mask.data());
    ocula::ForcePortablePaths(false);
    if (frames.size() < 4) continue;  // slots 1 to 3 fill first
    const size_t n = frames.size();
    EXPECT_EQ(mask, motion_ref::MotionMask(frames[n - 3], frames[n - 2], frames[n - 1], c.older, c.newer))
        << c.older << "/" << c.newer;
  }
}

}  // namespace
