// Motion detector objects through libocula.so: sizes, options, the ignore
// mask, the lighting guard, reset, pixel order and bad handles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/motion_detectors.h"

namespace {

using motion_test::Box;
using motion_test::DefaultOptions;
using motion_test::EmptyResult;
using motion_test::Frame;
using motion_test::MotionLibrary;
using motion_test::Scene;

// What one process call left behind, kept by value so that a test can compare whole runs after the
// detector is closed.
struct Call {
  int32_t painted;
  VidanMotionResult result;
  Frame frame;  // after the call
  std::vector<unsigned char> mask;
};

// Runs `frames` through one detector; each call's outcome.
std::vector<Call> RunFrames(MotionLibrary& lib, VidanMotionDetector* d, int width, int height,
                            const std::vector<Frame>& frames) {
  std::vector<Call> calls;
  for (const Frame& f : frames) {
    // The call paints into its own copy of the frame, so `frames` can be replayed or compared
    // later. The mask starts as 0x5A, which is neither 0 nor 255, so a pixel that the library
    // leaves unwritten fails the checks on mask values.
    Call c{0, EmptyResult(), f, std::vector<unsigned char>(static_cast<size_t>(width) * height, 0x5A)};
    c.painted = lib.process(d, c.frame.data(), c.mask.data(), &c.result);
    calls.push_back(std::move(c));
  }
  return calls;
}

// A box of `side` pixels moving `step` pixels right per frame, at a third
// of the height, flickering between two levels (so that both differences
// hold all of it, whatever the frame size).
std::vector<Frame> MovingBox(int width, int height, int side, int step, int count) {
  std::vector<Frame> frames;
  // The step and count must keep the box inside the frame. The tightest case used here is 16 x 16
  // with side 4 and step 2: in the sixth frame the box starts at 2 + 2 * 5 = 12 and ends at 16,
  // exactly on the right edge.
  for (int i = 0; i < count; ++i)
    frames.push_back(Scene(width, height, {{2 + step * i, height / 3, side, side, i % 2 ? 230 : 160}}));
  return frames;
}

// `pixel` counts pixels, not bytes, so it indexes the mask as well. Red is the third byte in BGR
// and the first in RGB, and only the exact paint colour counts.
bool IsRed(const Frame& f, size_t pixel, bool rgb = false) {
  const unsigned char* px = &f[3 * pixel];
  return rgb ? (px[0] == 255 && px[1] == 0 && px[2] == 0) : (px[0] == 0 && px[1] == 0 && px[2] == 255);
}

TEST(MotionDetector, AnySizeFromSixteenFindsAMovingBox) {
  struct SizeCase {
    int width, height, side, step;
  };
  // The smallest allowed square, two common sizes, and one whose height is odd and whose sides are
  // not multiples of 16.
  const SizeCase cases[] = {{16, 16, 4, 2}, {352, 288, 40, 6}, {1280, 720, 80, 12}, {100, 37, 12, 3}};
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    VidanMotionDetector* d = lib.open(c.width, c.height, nullptr);
    ASSERT_NE(d, nullptr);
    const std::vector<Call> calls = RunFrames(lib, d, c.width, c.height, MovingBox(c.width, c.height, c.side, c.step, 6));
    // Closing before the checks means a failing ASSERT below, which leaves the test at once,
    // cannot leak the detector.
    EXPECT_EQ(lib.close(d), 1);
    for (size_t i = 0; i < calls.size(); ++i) {
      const Call& call = calls[i];
      // `i` counts from 0, so detection has to start on the third call. Until then the mask must
      // still be written, as all zeros over the 0x5A filling.
      if (i < 2) {  // warm-up
        EXPECT_EQ(call.painted, 0);
        EXPECT_EQ(call.result.objectCount, 0);
        EXPECT_EQ(call.mask, std::vector<unsigned char>(call.mask.size(), 0));
        continue;
      }
      ASSERT_EQ(call.painted, 1) << "call " << i;
      ASSERT_GE(call.result.objectCount, 1);
      // Three counts to set against each other: pixels painted in the frame, pixels marked in the
      // mask, and pixels claimed by the listed objects.
      size_t red = 0, moving = 0, listedPixels = 0;
      for (size_t p = 0; p < call.mask.size(); ++p) {
        red += IsRed(call.frame, p);
        moving += call.mask[p] == 255;
        ASSERT_TRUE(call.mask[p] == 0 || call.mask[p] == 255);
      }
      // The box of the last three frames, widened by the five neighbourhood
      // steps (one pixel each).
      const int margin = 5;
      // For 352 x 288 (side 40, step 6) at i = 3, the box was at x = 8 two frames earlier and is
      // at 20 now. That allows x from 3 to 65 and y from 91 to 141. For tiny frames the limits may
      // fall outside the image, as with left = -3 at 16 x 16 and i = 2, which only makes the check
      // looser.
      const int left = 2 + c.step * (static_cast<int>(i) - 2) - margin;
      const int right = 2 + c.step * static_cast<int>(i) + c.side + margin;
      const int top = c.height / 3 - margin, bottom = c.height / 3 + c.side + margin;
      // The second condition keeps the loop inside the `objects` array even if the count is larger
      // than the array.
      for (int k = 0; k < call.result.objectCount && k < VIDAN_MOTION_MAX_OBJECTS; ++k) {
        const VidanMotionObject& o = call.result.objects[k];
        listedPixels += static_cast<size_t>(o.pixels);
        EXPECT_GE(o.x, left);
        EXPECT_LE(o.x + o.width, right);
        EXPECT_GE(o.y, top);
        EXPECT_LE(o.y + o.height, bottom);
        // The pixels counted for an object can at most fill its bounding rectangle.
        EXPECT_LE(o.pixels, o.width * o.height);
      }
      EXPECT_EQ(red, listedPixels) << "every painted pixel belongs to a listed object";
      // The mask may mark pixels that belong to no painted object, so it can hold more than the
      // red ones but never fewer.
      EXPECT_GE(moving, red);
    }
  }
}

TEST(MotionDetector, RefusesBadSizesAndOptions) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  // 15 and 4097 lie just outside the accepted range of 16 to 4096. Each side is tried alone, so a
  // check missing on one of them shows.
  const int badSizes[][2] = {{15, 16}, {16, 15}, {4097, 16}, {16, 4097}, {0, 0}, {-16, 16}, {320, -240}};
  for (const auto& s : badSizes) EXPECT_EQ(lib.open(s[0], s[1], nullptr), nullptr) << s[0] << "x" << s[1];
  for (const auto& s : {std::pair<int, int>{4096, 16}, {16, 4096}}) {  // the longest sides
    VidanMotionDetector* d = lib.open(s.first, s.second, nullptr);
    ASSERT_NE(d, nullptr) << s.first << "x" << s.second;
    Frame f = Scene(s.first, s.second, {});
    // Filled with 9 so that the zeros expected below must come from the call, which writes the
    // mask even during warm-up.
    std::vector<unsigned char> mask(f.size() / 3, 9);
    EXPECT_EQ(lib.process(d, f.data(), mask.data(), nullptr), 0);
    EXPECT_EQ(mask, std::vector<unsigned char>(mask.size(), 0));
    EXPECT_EQ(lib.close(d), 1);
  }

  // `change` is a plain function pointer, so the lambdas in the table must not capture anything.
  struct OptionsCase {
    const char* name;
    void (*change)(VidanMotionOptions&);
    bool accepted;
  };
  // Each row changes one field of the defaults. A size that covers only the size field itself is
  // accepted, but 0 is not. A threshold of 256 is valid although no byte difference can reach it,
  // while NaN must be refused even though it compares false with both ends of the guard's range.
  const OptionsCase cases[] = {
      {"defaults", [](VidanMotionOptions&) {}, true},
      {"size 0", [](VidanMotionOptions& o) { o.size = 0; }, false},
      {"only the size", [](VidanMotionOptions& o) { o.size = sizeof(uint32_t); }, true},
      {"negative older threshold", [](VidanMotionOptions& o) { o.olderThreshold = -1; }, false},
      {"negative newer threshold", [](VidanMotionOptions& o) { o.newerThreshold = -3; }, false},
      {"threshold above 255", [](VidanMotionOptions& o) { o.newerThreshold = 256; }, true},
      {"negative object size", [](VidanMotionOptions& o) { o.minObjectPixels = -1; }, false},
      {"guard below 0", [](VidanMotionOptions& o) { o.lightingGuard = -0.1; }, false},
      {"guard above 1", [](VidanMotionOptions& o) { o.lightingGuard = 1.5; }, false},
      {"guard NaN", [](VidanMotionOptions& o) { o.lightingGuard = std::nan(""); }, false},
      {"guard 1", [](VidanMotionOptions& o) { o.lightingGuard = 1; }, true},
      {"pixel order 2", [](VidanMotionOptions& o) { o.pixelOrder = 2; }, false},
      {"RGB", [](VidanMotionOptions& o) { o.pixelOrder = VIDAN_MOTION_RGB; }, true},
  };
  for (const OptionsCase& c : cases) {
    // Fresh options for each row, so one row's change cannot carry over into the next.
    VidanMotionOptions o = DefaultOptions();
    c.change(o);
    VidanMotionDetector* d = lib.open(64, 48, &o);
    EXPECT_EQ(d != nullptr, c.accepted) << c.name;
    if (d) {
      EXPECT_EQ(lib.close(d), 1);
    }
  }
}

TEST(MotionDetector, RefusesBadHandlesAndArgumentsTouchingNothing) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  const int w = 32, h = 32;
  Frame frame = Scene(w, h, {});
  const Frame pristine = frame;
  // 7 is a value no successful call writes, so any write by a refused call shows up.
  std::vector<unsigned char> mask(w * h, 7);
  VidanMotionResult result = EmptyResult();
  EXPECT_EQ(lib.process(nullptr, frame.data(), mask.data(), &result), -1);
  EXPECT_EQ(lib.reset(nullptr), -1);
  EXPECT_EQ(lib.close(nullptr), -1);

  VidanMotionDetector* d = lib.open(w, h, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(lib.process(d, nullptr, mask.data(), &result), -1);
  VidanMotionResult tooSmall{};
  // Two bytes cannot even hold the size field, so there is nowhere to put a result.
  tooSmall.size = 2;
  EXPECT_EQ(lib.process(d, frame.data(), mask.data(), &tooSmall), -1);
  // Compared here, after the refusals on an open detector and before the first accepted call.
  EXPECT_EQ(mask, std::vector<unsigned char>(w * h, 7));
  EXPECT_EQ(lib.process(d, frame.data(), nullptr, nullptr), 0) << "mask and result may be null";
  EXPECT_EQ(lib.reset(d), 1);
  EXPECT_EQ(lib.close(d), 1);
  // From here on `d` is only a stale value: the test hands it back but never reads through it, and
  // the library has to recognise that it is no longer open.
  EXPECT_EQ(lib.close(d), -1) << "closed twice";
  EXPECT_EQ(lib.process(d, frame.data(), mask.data(), &result), -1) << "a closed detector";
  EXPECT_EQ(lib.reset(d), -1);
  // This also covers the one accepted call above, which is a warm-up call and so paints nothing.
  EXPECT_EQ(frame, pristine);
}

TEST(MotionDetector, ResultOfAnOlderSizeGetsTheFieldsThatFit) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  VidanMotionDetector* d = lib.open(160, 120, nullptr);
  ASSERT_NE(d, nullptr);
  // Four frames, so that the last two calls come after the warm-up and have objects to report,
  // which would tempt the library to write past the 12 bytes.
  const std::vector<Frame> frames = MovingBox(160, 120, 30, 6, 4);
  for (const Frame& f : frames) {
    Frame copy = f;
    // Room for size, painted and lightingChange only: the rest stays.
    struct {
      VidanMotionResult r;
    } holder;
    // The pattern has to go in before the size is set, since it covers that field too.
    std::memset(&holder, 0xEE, sizeof holder);
    holder.r.size = 12;
    lib.process(d, copy.data(), nullptr, &holder.r);
    EXPECT_EQ(holder.r.size, 12u);
    EXPECT_TRUE(holder.r.painted == 0 || holder.r.painted == 1);
    EXPECT_EQ(holder.r.lightingChange, 0);
    // Three four-byte fields make up the 12 bytes; everything after them must still hold 0xEE.
    const unsigned char* rest = reinterpret_cast<const unsigned char*>(&holder.r) + 12;
    for (size_t i = 0; i < sizeof holder.r - 12; ++i) ASSERT_EQ(rest[i], 0xEE) << "byte " << 12 + i << " written";
  }
  EXPECT_EQ(lib.close(d), 1);
}

TEST(MotionDetector, IgnoredRegionGivesNoObjectThere) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  const int w = 320, h = 240;
  std::vector<Frame> frames;
  // Neither box crosses the middle at x = 160: the left one ends at 10 + 56 + 40 = 106 in the last
  // frame, and the right one starts at 170, which leaves room for objects being a little wider
  // than the box.
  for (int i = 0; i < 8; ++i)  // one box in each half
    frames.push_back(Scene(w, h, {{10 + 8 * i, 40, 40, 40, 230}, {170 + 8 * i, 140, 40, 40, 20}}));
  // Nonzero marks pixels to watch, 0 pixels to ignore.
  std::vector<unsigned char> ignore(w * h, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) ignore[y * w + x] = 0;

  for (bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "left half ignored" : "no ignore mask");
    VidanMotionOptions o = DefaultOptions();
    o.ignoreMask = masked ? ignore.data() : nullptr;
    VidanMotionDetector* d = lib.open(w, h, &o);
    ASSERT_NE(d, nullptr);
    // The caller's mask is wiped while the detector runs. A detector that still read it would
    // ignore the right half too and fail the check for right-hand objects. The mask is restored
    // afterwards because the next pass needs it.
    std::vector<unsigned char> copied = ignore;
    std::fill(ignore.begin(), ignore.end(), 0);  // the detector keeps its own copy
    const std::vector<Call> calls = RunFrames(lib, d, w, h, frames);
    ignore = copied;
    EXPECT_EQ(lib.close(d), 1);
    for (size_t i = 2; i < calls.size(); ++i) {
      const Call& c = calls[i];
      int leftObjects = 0, rightObjects = 0;
      // An object belongs to the half that holds its left edge.
      for (int k = 0; k < c.result.objectCount; ++k) (c.result.objects[k].x < w / 2 ? leftObjects : rightObjects)++;
      EXPECT_GE(rightObjects, 1) << "call " << i;
      if (masked) {
        EXPECT_EQ(leftObjects, 0) << "call " << i;
        // Beyond listing no object there, the ignored half must stay zero in the mask and
        // unpainted in the frame.
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w / 2; ++x) {
            ASSERT_EQ(c.mask[y * w + x], 0) << x << "," << y;
            ASSERT_FALSE(IsRed(c.frame, y * w + x)) << x << "," << y;
          }
      } else {
        EXPECT_GE(leftObjects, 1) << "call " << i;
      }
    }
  }
}

TEST(MotionDetector, LightingGuardHoldsBackTheFrameOfABrightnessStep) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  const int w = 320, h = 240, step = 7;
  std::vector<Frame> frames;
  // Frames 0 to 6 use 1.0 and frames 7 to 10 use 1.5, so only frame 7 differs in brightness from
  // the one before it. The box keeps moving throughout.
  for (int i = 0; i < 11; ++i) frames.push_back(Scene(w, h, {{10 + 9 * i, 60, 50, 50, 150}}, i >= step ? 1.5 : 1.0));
  for (double guard : {0.0, 0.5}) {
    SCOPED_TRACE("guard " + std::to_string(guard));
    VidanMotionOptions o = DefaultOptions();
    o.lightingGuard = guard;
    VidanMotionDetector* d = lib.open(w, h, &o);
    ASSERT_NE(d, nullptr);
    const std::vector<Call> calls = RunFrames(lib, d, w, h, frames);
    EXPECT_EQ(lib.close(d), 1);
    int changes = 0;
    for (size_t i = 2; i < calls.size(); ++i) {
      const Call& c = calls[i];
      changes += c.result.lightingChange;
      // Only the frame of the step is held back. Frame 8 must already find the box again, and with
      // the guard at 0 even frame 7 counts as ordinary motion.
      if (guard > 0 && static_cast<int>(i) == step) {
        EXPECT_EQ(c.result.lightingChange, 1);
        // More than half of the image, 38400 of 76800 pixels, which is the share set by the guard
        // of 0.5.
        EXPECT_GT(c.result.changedPixels, w * h / 2);
        EXPECT_EQ(c.result.objectCount, 0);
        EXPECT_EQ(c.painted, 0);
        EXPECT_EQ(c.frame, frames[i]) << "nothing painted";
      } else {
        EXPECT_EQ(c.result.lightingChange, 0) << "call " << i;
        EXPECT_GE(c.result.objectCount, 1) << "call " << i << ": the moving box";
      }
    }
    // `lightingChange` is 0 or 1 per call, so the sum is the number of frames held back.
    EXPECT_EQ(changes, guard > 0 ? 1 : 0);
  }
}

TEST(MotionDetector, ResetGivesTheSameRunAgain) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  const int w = 352, h = 288;
  const std::vector<Frame> frames = MovingBox(w, h, 50, 9, 7);
  VidanMotionDetector* d = lib.open(w, h, nullptr);
  ASSERT_NE(d, nullptr);
  const std::vector<Call> first = RunFrames(lib, d, w, h, frames);
  // A different run in between, then the reset.
  RunFrames(lib, d, w, h, MovingBox(w, h, 30, 4, 3));
  ASSERT_EQ(lib.reset(d), 1);
  const std::vector<Call> again = RunFrames(lib, d, w, h, frames);
  EXPECT_EQ(lib.close(d), 1);
  ASSERT_EQ(first.size(), again.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].painted, again[i].painted) << i;
    // Compares every byte of the struct, including object entries beyond the count, so those must
    // not vary between runs either.
    EXPECT_EQ(std::memcmp(&first[i].result, &again[i].result, sizeof first[i].result), 0) << i;
    EXPECT_EQ(first[i].mask, again[i].mask) << i;
    EXPECT_EQ(first[i].frame, again[i].frame) << i;
  }
  // Without this, two runs that both found nothing would pass as equal.
  EXPECT_EQ(first[2].painted, 1);
}

TEST(MotionDetector, RgbOrderSeesTheSameAsBgrAndPaintsRed) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  const int w = 200, h = 150;
  std::vector<Frame> bgr = MovingBox(w, h, 40, 8, 6);
  for (Frame& f : bgr)  // colour: the three bytes differ
    for (size_t p = 0; p < f.size(); p += 3) {
      // A gray of 160 becomes (53, 160, 175) and one of 230 becomes (76, 230, 140). With unequal
      // outer bytes, a detector that ignored the pixel order would weigh them wrongly.
      f[p] = static_cast<unsigned char>(f[p] / 3);
      f[p + 2] = static_cast<unsigned char>(255 - f[p + 2] / 2);
    }
  std::vector<Frame> rgb = bgr;
  for (Frame& f : rgb)
    for (size_t p = 0; p < f.size(); p += 3) std::swap(f[p], f[p + 2]);
  VidanMotionOptions o = DefaultOptions();
  VidanMotionDetector* bgrDetector = lib.open(w, h, &o);
  // The same options are reused, so the pixel order is the only difference between the two
  // detectors.
  o.pixelOrder = VIDAN_MOTION_RGB;
  VidanMotionDetector* rgbDetector = lib.open(w, h, &o);
  ASSERT_NE(bgrDetector, nullptr);
  ASSERT_NE(rgbDetector, nullptr);
  const std::vector<Call> a = RunFrames(lib, bgrDetector, w, h, bgr);
  const std::vector<Call> b = RunFrames(lib, rgbDetector, w, h, rgb);
  EXPECT_EQ(lib.close(bgrDetector), 1);
  EXPECT_EQ(lib.close(rgbDetector), 1);
  int painted = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].painted, b[i].painted);
    EXPECT_EQ(a[i].mask, b[i].mask);
    EXPECT_EQ(std::memcmp(&a[i].result, &b[i].result, sizeof a[i].result), 0);
    for (size_t p = 0; p < a[i].mask.size(); ++p) {
      // Red must appear at the same pixels in both runs, although it is stored as (0, 0, 255) in
      // one and (255, 0, 0) in the other.
      ASSERT_EQ(IsRed(a[i].frame, p), IsRed(b[i].frame, p, true)) << p;
      painted += IsRed(a[i].frame, p);
    }
  }
  EXPECT_GT(painted, 0);
}

TEST(MotionDetector, PaintingOffAndObjectSizeOption) {
  MotionLibrary lib;
  ASSERT_TRUE(lib.Loaded()) << dlerror();
  const int w = 160, h = 120;
  const std::vector<Frame> frames = MovingBox(w, h, 30, 6, 5);
  struct Case {
    const char* name;
    int32_t noPaint, minObjectPixels;
    bool objects, painted;
  };
  // With painting off, objects are still counted but `painted` stays 0. The frame has only 160 *
  // 120 = 19200 pixels, so no object can reach a minimum of 100000.
  const Case cases[] = {{"defaults", 0, 0, true, true},
                        {"painting off", 1, 0, true, false},
                        {"objects above 100000 pixels", 0, 100000, false, false},
                        {"objects above 1 pixel", 0, 1, true, true}};
  for (const Case& c : cases) {
    VidanMotionOptions o = DefaultOptions();
    o.noPaint = c.noPaint;
    o.minObjectPixels = c.minObjectPixels;
    VidanMotionDetector* d = lib.open(w, h, &o);
    ASSERT_NE(d, nullptr) << c.name;
    const std::vector<Call> calls = RunFrames(lib, d, w, h, frames);
    EXPECT_EQ(lib.close(d), 1);
    // The fifth call is well past the warm-up, so a missing object can only be due to the options.
    const Call& last = calls.back();
    EXPECT_EQ(last.result.objectCount > 0, c.objects) << c.name;
    EXPECT_EQ(last.painted, c.painted ? 1 : 0) << c.name;
    EXPECT_EQ(last.result.painted, last.painted) << c.name;
    // Without painting, the frame must come back byte for byte as it went in.
    if (!c.painted) {
      EXPECT_EQ(last.frame, frames.back()) << c.name;
    }
  }
}

}  // namespace
