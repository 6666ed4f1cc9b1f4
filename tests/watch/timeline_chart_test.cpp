// The timeline picture read back pixel by pixel: each rule's threshold is a
// dashed row in a colour of its own with its value written beside it, and the
// share of sharp edges is plotted in its own panel, not the blur extent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ocula-watch/bitmap_font.h"
#include "tools/ocula-watch/timeline_chart.h"

namespace ocula_watch {
namespace {

struct Pixel {
  uint8_t r, g, b;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Pixel& o) const { return !(*this == o); }
  // A colour of its own, not one of the chart's grays.
  bool Saturated() const {
    int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    return hi - lo > 100;
  }
};

Pixel At(const Picture& p, int x, int y) {
  const uint8_t* q = &p.bytes[(static_cast<size_t>(y) * p.width + x) * 3];
  return {q[0], q[1], q[2]};
}

// The dashed row's colour when the plot's row y is one (every other run of
// six columns in one saturated colour), else nothing.
bool DashedRowColour(const Picture& p, const TimelineLayout& l, int y, Pixel* colour) {
  int x0 = l.plotLeft;
  while ((x0 / 6) % 2 != 0) ++x0;
  const Pixel first = At(p, x0, y);
  if (!first.Saturated()) return false;
  int dashes = 0, columns = 0;
  for (int x = l.plotLeft; x < l.plotLeft + l.plotWidth; ++x) {
    if ((x / 6) % 2 != 0) continue;
    ++columns;
    dashes += At(p, x, y) == first;
  }
  *colour = first;
  return dashes * 10 >= columns * 9;  // data may cross the row here and there
}

// Whether text is written in `colour` with its top left corner within the
// rows [y0, y1] and the columns [x0, x1]: every pixel the font sets has it.
bool TextIn(const Picture& p, const std::string& text, Pixel colour, int x0, int x1, int y0, int y1, int scale = 1) {
  const int w = TextWidth(text, scale), h = kGlyphHeight * scale;
  Picture glyphs;
  glyphs.Resize(w, h);
  Canvas g{glyphs.bytes.data(), w, h, glyphs.stride()};
  DrawText(g, 0, 0, text, Rgb{255, 255, 255}, scale);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      if (x < 0 || y < 0 || x + w > p.width || y + h > p.height) continue;
      bool all = true;
      for (int gy = 0; gy < h && all; ++gy)
        for (int gx = 0; gx < w && all; ++gx)
          if (At(glyphs, gx, gy).r != 0 && At(p, x + gx, y + gy) != colour) all = false;
      if (all) return true;
    }
  return false;
}

// Ten analyses a second apart whose blur extent and share of sharp edges
// differ, the share crossing 0.1: sharp views, then blurred ones.
TimelineData TenAnalyses() {
  TimelineData d;
  d.title = "gate";
  d.duration = 10;
  d.frames = 250;
  d.tamperRan = true;
  for (int i = 0; i < 10; ++i) {
    const bool blurred = i >= 5;
    d.tamper.push_back({i + 0.5, blurred ? 0.8f : 0.3f, true, blurred ? 0.04f : 0.7f, true, 0.0f, blurred, false, false});
  }
  return d;
}

TEST(TimelineChart, EveryRuleThresholdIsADashedRowWithItsValue) {
  const TimelineLayout l = TimelineGeometry();
  Picture chart;
  RenderTimeline(TenAnalyses(), &chart);
  ASSERT_EQ(chart.width, l.width);
  ASSERT_EQ(chart.height, l.height);

  const struct {
    const char* name;
    TimelinePanel panel;
    double value;
    const char* label;
  } rules[] = {
      {"blur extent", l.blur, 0.94, "0.94"},
      {"share of sharp edges", l.sharp, 0.1, "0.1"},
      {"scene ratio", l.scene, 0.2, "0.2"},
  };
  const int rightEnd = l.plotLeft + l.plotWidth;
  for (const auto& r : rules) {
    SCOPED_TRACE(r.name);
    const int y = r.panel.Row(r.value, 1.0);
    Pixel colour;
    ASSERT_TRUE(DashedRowColour(chart, l, y, &colour)) << "no dashed row at " << y;
    // No other row of the panel is one: the dash is the threshold's.
    Pixel other;
    for (int row = r.panel.top; row < r.panel.top + r.panel.height; ++row) {
      if (row == y) continue;
      EXPECT_FALSE(DashedRowColour(chart, l, row, &other) && other == colour) << "row " << row;
    }
    // Its value beside it: at the plot's right end in the row's colour, or
    // on the value axis at the left.
    const bool right = TextIn(chart, r.label, colour, rightEnd - 60, rightEnd, y - 12, y + 4);
    bool left = false;
    for (int x = 0; x < l.plotLeft && !left; ++x) {
      const Pixel c = At(chart, x, y);
      if (c != Pixel{255, 255, 255}) left = TextIn(chart, r.label, c, 0, l.plotLeft - 1, y - 4, y - 2);
    }
    EXPECT_TRUE(right || left) << "no " << r.label << " beside the row";
  }
  // The two blur rules' thresholds are written where the rules' rows are, in
  // the colour of a blurred decision.
  Pixel blurColour, sharpColour;
  ASSERT_TRUE(DashedRowColour(chart, l, l.blur.Row(0.94, 1.0), &blurColour));
  ASSERT_TRUE(DashedRowColour(chart, l, l.sharp.Row(0.1, 1.0), &sharpColour));
  EXPECT_EQ(blurColour, sharpColour);
  EXPECT_TRUE(TextIn(chart, "0.1", sharpColour, rightEnd - 60, rightEnd, l.sharp.Row(0.1, 1.0) - 12,
                     l.sharp.Row(0.1, 1.0) + 4));
}

// A marker is a 5 x 5 square of one colour centred on (x, y).
bool MarkerAt(const Picture& p, int x, int y, Pixel* colour) {
  const Pixel c = At(p, x, y);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (At(p, x + dx, y + dy) != c) return false;
  *colour = c;
  return c.Saturated();
}

TEST(TimelineChart, PlotsTheShareOfSharpEdgesBesideTheBlurExtent) {
  const TimelineLayout l = TimelineGeometry();
  const TimelineData d = TenAnalyses();
  Picture chart;
  RenderTimeline(d, &chart);
  Pixel clear{}, blurred{};
  for (const TamperSample& s : d.tamper) {
    SCOPED_TRACE(s.t);
    const int x = l.Column(s.t, d.duration);
    Pixel c;
    // The share in its panel, the blur extent in its own; neither shows
    // the other's value.
    ASSERT_TRUE(MarkerAt(chart, x, l.sharp.Row(s.sharpEdgeRatio, 1.0), &c));
    EXPECT_FALSE(MarkerAt(chart, x, l.sharp.Row(s.blurExtent, 1.0), &c));
    EXPECT_TRUE(MarkerAt(chart, x, l.blur.Row(s.blurExtent, 1.0), &c));
    EXPECT_FALSE(MarkerAt(chart, x, l.blur.Row(s.sharpEdgeRatio, 1.0), &c));
    MarkerAt(chart, x, l.sharp.Row(s.sharpEdgeRatio, 1.0), &c);
    (s.tampered ? blurred : clear) = c;
  }
  // A tampered analysis is marked in another colour than a clear one.
  EXPECT_NE(clear, blurred);
  EXPECT_TRUE(clear.Saturated() && blurred.Saturated());
}

TEST(TimelineChart, AnAnalysisWithoutAShareLeavesNoMarker) {
  const TimelineLayout l = TimelineGeometry();
  TimelineData d = TenAnalyses();
  d.tamper[3].sharpMeasured = false;
  Picture chart;
  RenderTimeline(d, &chart);
  Pixel c;
  const int x = l.Column(d.tamper[3].t, d.duration);
  EXPECT_FALSE(MarkerAt(chart, x, l.sharp.Row(d.tamper[3].sharpEdgeRatio, 1.0), &c));
  EXPECT_TRUE(MarkerAt(chart, l.Column(d.tamper[2].t, d.duration), l.sharp.Row(d.tamper[2].sharpEdgeRatio, 1.0), &c));
}

TEST(TimelineChart, WithoutTamperDetectionThePanelsSayNotRun) {
  const TimelineLayout l = TimelineGeometry();
  TimelineData d = TenAnalyses();
  d.tamperRan = false;
  Picture chart;
  RenderTimeline(d, &chart);
  Pixel colour;
  EXPECT_FALSE(DashedRowColour(chart, l, l.sharp.Row(0.1, 1.0), &colour));
  const TamperSample& s = d.tamper[2];
  EXPECT_FALSE(MarkerAt(chart, l.Column(s.t, d.duration), l.sharp.Row(s.sharpEdgeRatio, 1.0), &colour));
  const int w = TextWidth("NOT RUN", 2), left = l.plotLeft + (l.plotWidth - w) / 2;
  const int top = l.sharp.top + l.sharp.height / 2 - 7;
  bool notRun = false;
  for (int x = left; x < left + w && !notRun; ++x)
    if (At(chart, x, top + 1) != At(chart, l.plotLeft, l.sharp.top))
      notRun = TextIn(chart, "NOT RUN", At(chart, x, top + 1), left, left, top, top, 2);
  EXPECT_TRUE(notRun);
}

}  // namespace
}  // namespace ocula_watch
