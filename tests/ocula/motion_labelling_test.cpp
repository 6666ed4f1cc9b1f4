// One-scan labelling, the size filter and the marking of moving objects.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ocula/motion/bit_plane.h"
#include "ocula/motion/motion_labelling.h"
#include "ocula/motion/motion_objects.h"
#include "support/motion_reference.h"

namespace {

using motion_ref::H;
using motion_ref::Plane;
using motion_ref::W;

// Masks are drawn or randomised as byte planes, packed into bits and labelled in a single scan,
// which yields a label per set pixel and a pixel count per label. The size filter and the painting
// then work on those same counts, so labelling has to come first, then the filter, then the
// marking. Labels that meet later in the scan are not merged, and several expected values rest on
// that. Fixed shapes pin down the limits, and random masks are compared with the plain reference
// in motion_ref.
constexpr size_t kPixels = static_cast<size_t>(W) * H;

// A byte plane in which 255 means set and 0 unset. The drawing calls return the mask itself, so
// shapes can be chained, and overlapping shapes simply set the same bytes twice.
struct Mask {
  Plane bytes = Plane(kPixels, 0);
  // Nothing is clipped: the box must lie inside W x H, or the writes run into the next row or past
  // the plane.
  Mask& Box(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) bytes[y * W + x] = 255;
    return *this;
  }
  Mask& Dot(int x, int y) { return Box(x, y, 1, 1); }
};

struct Labelled {
  std::vector<int32_t> labels = std::vector<int32_t>(kPixels, -77);  // stale content: only set pixels are written
  // Left without values here, so the labelling has to fill every counter itself, including those
  // of labels that never occur.
  int32_t counts[ocula::kLabelCounters];
  int32_t lastLabel = 0;
  ocula::FixedBitPlane bits;
  int LabelAt(int x, int y) const { return labels[y * W + x]; }
};

Labelled Label(const Mask& m) {
  Labelled out;
  ocula::PackMaskBytes(m.bytes.data(), out.bits);
  out.lastLabel = ocula::LabelMotionRegions(out.bits, out.labels.data(), out.counts);
  return out;
}

// Runs the size filter and the marking on a mask; returns the red pixels.
struct Marked {
  int objects;
  int32_t result;
  int red;
  int touched;  // pixels that changed at all
};

Marked FilterAndMark(const Mask& m) {
  Labelled l = Label(m);
  // Level 77 is neither 0 nor 255, so an unpainted pixel can't pass for a red one.
  std::vector<unsigned char> frame(kPixels * 3, 77);
  Marked out{};
  out.objects = ocula::FilterMotionObjects(l.counts);
  out.result = ocula::MarkMotionObjects(frame.data(), l.bits, l.labels.data(), l.counts);
  for (size_t i = 0; i < kPixels; ++i) {
    const unsigned char* p = &frame[3 * i];
    // Red is the third byte of a pixel. Since touched counts a change in any channel, touched
    // equal to red shows that nothing was painted in another colour.
    out.red += p[0] == 0 && p[1] == 0 && p[2] == 255;
    out.touched += p[0] != 77 || p[1] != 77 || p[2] != 77;
  }
  return out;
}

TEST(MotionLabelling, SizeFilterNeedsMoreThan300Pixels) {
  struct Case {
    const char* name;
    Mask mask;
    int objects, red;
  };
  // The limit is strict: 20 x 15 = 300 pixels is no object, 301 is one. The U has 325 pixels in
  // all, but the filter looks at each label alone, and neither 200 nor 125 is enough.
  const Case cases[] = {
      {"20 x 15 block", Mask().Box(40, 40, 20, 15), 0, 0},
      {"301-pixel line", Mask().Box(5, 100, 301, 1), 1, 301},
      {"U of 325 pixels in two labels", Mask().Box(50, 50, 5, 20).Box(70, 50, 5, 20).Box(50, 70, 25, 5), 0, 0},
      {"two objects", Mask().Box(10, 10, 34, 25).Box(50, 100, 137, 9), 2, 850 + 1233},
      {"empty", Mask(), 0, 0},
  };
  for (const Case& c : cases) {
    const Marked m = FilterAndMark(c.mask);
    EXPECT_EQ(m.objects, c.objects) << c.name;
    EXPECT_EQ(m.red, c.red) << c.name;
    EXPECT_EQ(m.touched, c.red) << c.name;
    EXPECT_EQ(m.result, c.red > 0 ? 1 : 0) << c.name;
  }
}

// Each arm has 100 pixels and starts a label of its own. The bar below has 125, of which 100 join
// one arm and 25 the other, giving 200 and 125. Counter 0 holds the unset pixels.
TEST(MotionLabelling, UShapeKeepsTwoLabelsOf200And125) {
  const Labelled l = Label(Mask().Box(50, 50, 5, 20).Box(70, 50, 5, 20).Box(50, 70, 25, 5));
  EXPECT_EQ(l.lastLabel, 2);
  EXPECT_EQ(l.counts[1], 200);
  EXPECT_EQ(l.counts[2], 125);
  EXPECT_EQ(l.counts[0], static_cast<int>(kPixels) - 325);
}

TEST(MotionLabelling, NeighbourRulesAtCornersAndRowEnds) {
  struct Case {
    const char* name;
    Mask mask;
    int labels;  // labels given in all
  };
  // Pixels (W - 1, 20) and (0, 21) have the consecutive indices 21 * W - 1 and 21 * W, so a left
  // neighbour taken by index alone would wrongly join them. In the V, the lowest dot touches both
  // sides but takes one existing label, so the total stays 2.
  const Case cases[] = {
      {"diagonal down-right", Mask().Dot(10, 10).Dot(11, 11), 1},
      {"diagonal down-left", Mask().Dot(11, 10).Dot(10, 11), 1},
      {"row end above does not reach the next row's start", Mask().Dot(W - 1, 20).Dot(0, 21), 2},
      {"row start above does not reach the previous row's end", Mask().Dot(0, 20).Dot(W - 1, 21), 2},
      {"first row: no neighbours above", Mask().Dot(0, 0).Dot(W - 1, 0).Dot(5, 0), 3},
      {"last row, last pixel", Mask().Dot(W - 2, H - 2).Dot(W - 1, H - 1), 1},
      {"a V reached from two sides keeps two labels", Mask().Dot(10, 30).Dot(14, 30).Dot(11, 31).Dot(13, 31).Dot(12, 32), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Label(c.mask).lastLabel, c.labels) << c.name;
}

TEST(MotionLabelling, LabelsFrom100UpAreNeverCountedNorPainted) {
  // Label 1: a block of 400; labels 2..100: lone dots; label 101: a block of
  // 500 that would be an object if it had a counter.
  Mask m;
  m.Box(10, 5, 40, 10);
  // The dots stand at x = 2, 5, ... 296 in row 30, too far apart to touch, so each takes a new
  // label: 1 + 99 + 1 = 101 in all.
  for (int i = 0; i < 99; ++i) m.Dot(2 + 3 * (i % 100), 30 + 2 * (i / 100));
  m.Box(20, 150, 50, 10);
  const Labelled l = Label(m);
  EXPECT_EQ(l.lastLabel, 101);
  EXPECT_EQ(l.LabelAt(20, 150), 101);
  EXPECT_EQ(l.counts[1], 400);
  const Marked marked = FilterAndMark(m);
  EXPECT_EQ(marked.objects, 1);
  EXPECT_EQ(marked.red, 400);
  EXPECT_EQ(marked.touched, 400);
}

TEST(MotionLabelling, MatchesTheReferenceOnRandomMasks) {
  std::mt19937 rng(3);
  for (unsigned percent : {1u, 10u, 40u, 60u, 95u}) {
    Mask m;
    // Unset pixels get random values from 0 to 254, not just 0, which checks that only an exact
    // 255 counts as set.
    for (auto& b : m.bytes) b = rng() % 100 < percent ? 255 : static_cast<unsigned char>(rng() % 255);
    const std::vector<int32_t> expected = motion_ref::Label(m.bytes);
    const Labelled l = Label(m);
    std::vector<int32_t> expectedCounts(ocula::kLabelCounters, 0);
    int32_t maxLabel = 0;
    for (size_t i = 0; i < kPixels; ++i) {
      if (expected[i] < ocula::kLabelCounters) ++expectedCounts[expected[i]];
      maxLabel = std::max(maxLabel, expected[i]);
      // Unset pixels still hold the stale -77 in the label plane, so only set ones can be
      // compared.
      if (m.bytes[i] == 255) {
        ASSERT_EQ(l.labels[i], expected[i]) << percent << "% at " << i;
      }
    }
    EXPECT_EQ(l.lastLabel, maxLabel) << percent;
    for (int k = 0; k < ocula::kLabelCounters; ++k) EXPECT_EQ(l.counts[k], expectedCounts[k]) << percent << "% label " << k;
  }
}

}  // namespace
