#include "tools/ocula-watch/timeline_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/ocula-watch/bitmap_font.h"

namespace ocula_watch {

namespace {

constexpr int kWidth = 1280;
constexpr int kLeft = 136;  // room for the panel captions
constexpr int kRight = 24;
constexpr int kTitleHeight = 44;
constexpr int kPanelHeight = 120;
constexpr int kStripHeight = 56;
constexpr int kGap = 34;
constexpr int kAxisHeight = 40;

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kPanel{246, 246, 248};
constexpr Rgb kGrid{214, 214, 222};
constexpr Rgb kText{40, 40, 48};
constexpr Rgb kFaint{130, 130, 140};
constexpr Rgb kMaskColor{246, 170, 170};
constexpr Rgb kObjectColor{200, 30, 30};
constexpr Rgb kLine{40, 90, 200};
constexpr Rgb kOk{70, 170, 90};
constexpr Rgb kBlurred{215, 40, 40};
constexpr Rgb kDark{60, 40, 120};
constexpr Rgb kScene{245, 150, 20};
constexpr Rgb kNone{225, 225, 230};

using Panel = TimelinePanel;

void DashedRow(const Canvas& c, int x0, int x1, int y, Rgb color);

constexpr int kPlotWidth = kWidth - kLeft - kRight;

int ColumnOf(double t, double duration) {
  double share = duration > 0 ? t / duration : 0;
  return kLeft + static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * (kPlotWidth - 1)));
}

struct Chart {
  const Canvas& c;
  double duration;
  int plotWidth() const { return kPlotWidth; }
  int X(double t) const { return ColumnOf(t, duration); }
  // y of value v in [0, top] inside panel p.
  int Y(const Panel& p, double v, double top) const { return p.Row(v, top); }
};

// A rule's threshold: a dashed row in the colour of what it decides, its
// value written at the right end of the plot (below the row, or above it
// where the row lies in the panel's lower half).
void ThresholdRow(const Chart& ch, const Panel& p, double v, const char* label, Rgb color) {
  int y = ch.Y(p, v, 1.0);
  DashedRow(ch.c, kLeft, kLeft + ch.plotWidth() - 1, y, color);
  int textY = y > p.top + p.height / 2 ? y - 3 - kGlyphHeight : y + 3;
  DrawText(ch.c, kLeft + ch.plotWidth() - 4 - TextWidth(label), textY, label, color);
}

void Line(const Canvas& c, int x0, int y0, int x1, int y1, Rgb color, int thickness = 1) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    c.FillRect(x0 - thickness / 2, y0 - thickness / 2, thickness, thickness, color);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void DashedRow(const Canvas& c, int x0, int x1, int y, Rgb color) {
  for (int x = x0; x <= x1; ++x)
    if ((x / 6) % 2 == 0) c.Put(x, y, color);
}

void Caption(const Canvas& c, const Panel& p, const char* name, const char* unit) {
  DrawText(c, 8, p.top + 2, name, kText, 1);
  if (unit) DrawText(c, 8, p.top + 14, unit, kFaint, 1);
}

void YLabel(const Canvas& c, int y, const std::string& text) {
  DrawText(c, kLeft - 6 - TextWidth(text), y - 3, text, kFaint, 1);
}

std::string Number(double v) {
  char text[32];
  if (v >= 1000)
    std::snprintf(text, sizeof text, "%.0f", v);
  else if (v == std::floor(v))
    std::snprintf(text, sizeof text, "%.0f", v);
  else
    std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// A round upper bound for a scale: 1, 2 or 5 times a power of ten.
double NiceCeiling(double v) {
  if (v <= 0) return 1;
  double p = std::pow(10.0, std::floor(std::log10(v)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (v <= m * p) return m * p;
  return 10 * p;
}

void NotRun(const Chart& ch, const Panel& p) {
  ch.c.FillRect(kLeft, p.top, ch.plotWidth(), p.height, kPanel);
  const char* text = "NOT RUN";
  DrawText(ch.c, kLeft + (ch.plotWidth() - TextWidth(text, 2)) / 2, p.top + p.height / 2 - 7, text, kFaint, 2);
}

void MotionPanel(const Chart& ch, const Panel& p, const TimelineData& d) {
  const Canvas& c = ch.c;
  Caption(c, p, "MOTION", "PIXELS / FRAME");
  if (!d.motionRan) return NotRun(ch, p);
  c.FillRect(kLeft, p.top, ch.plotWidth(), p.height, kPanel);
  int peak = 0;
  for (const auto& s : d.motion) peak = std::max(peak, s.maskPixels);
  double top = NiceCeiling(std::max(peak, 400));
  for (double v : {top / 2, top}) {
    int y = ch.Y(p, v, top);
    DashedRow(c, kLeft, kLeft + ch.plotWidth() - 1, y, kGrid);
    YLabel(c, y, Number(v));
  }
  YLabel(c, ch.Y(p, 0, top), "0");
  // Per pixel column the largest value of the frames that fall into it.
  std::vector<int> mask(static_cast<size_t>(kWidth), 0), objects(static_cast<size_t>(kWidth), 0);
  // A frame holds from its time until the next frame's.
  for (size_t i = 0; i < d.motion.size(); ++i) {
    const auto& s = d.motion[i];
    int x0 = ch.X(s.t);
    int x1 = i + 1 < d.motion.size() ? std::max(x0, ch.X(d.motion[i + 1].t) - 1) : x0;
    for (int x = x0; x <= x1; ++x) {
      mask[x] = std::max(mask[x], s.maskPixels);
      objects[x] = std::max(objects[x], s.objectPixels);
    }
  }
  for (int x = kLeft; x < kLeft + ch.plotWidth(); ++x) {
    if (mask[x] > 0) Line(c, x, ch.Y(p, 0, top), x, ch.Y(p, mask[x], top), kMaskColor);
    if (objects[x] > 0) Line(c, x, ch.Y(p, 0, top), x, ch.Y(p, objects[x], top), kObjectColor);
  }
  int lx = kLeft + ch.plotWidth() - 260;
  c.FillRect(lx, p.top + 6, 10, 8, kMaskColor);
  DrawText(c, lx + 14, p.top + 6, "CHANGED", kText);
  c.FillRect(lx + 80, p.top + 6, 10, 8, kObjectColor);
  DrawText(c, lx + 94, p.top + 6, "MOVING OBJECTS", kText);
}

void BlurPanel(const Chart& ch, const Panel& p, const TimelineData& d) {
  const Canvas& c = ch.c;
  Caption(c, p, "BLUR EXTENT", "0 SHARP, 1 BLUR");
  if (!d.tamperRan) return NotRun(ch, p);
  c.FillRect(kLeft, p.top, ch.plotWidth(), p.height, kPanel);
  for (double v : {0.5, 1.0}) {
    int y = ch.Y(p, v, 1.0);
    DashedRow(c, kLeft, kLeft + ch.plotWidth() - 1, y, kGrid);
    YLabel(c, y, Number(v));
  }
  ThresholdRow(ch, p, 0.94, "0.94", kBlurred);
  YLabel(c, ch.Y(p, 0, 1.0), "0");
  for (size_t i = 1; i < d.tamper.size(); ++i)
    Line(c, ch.X(d.tamper[i - 1].t), ch.Y(p, d.tamper[i - 1].blurExtent, 1.0), ch.X(d.tamper[i].t),
         ch.Y(p, d.tamper[i].blurExtent, 1.0), kLine);
  for (const auto& s : d.tamper) c.FillRect(ch.X(s.t) - 2, ch.Y(p, s.blurExtent, 1.0) - 2, 5, 5, s.tampered ? kBlurred : kLine);
}

// The share of sharp edges among the edge points: the blur rules judge a
// blur extent against it, the lowest threshold (0.1) drawn.
void SharpPanel(const Chart& ch, const Panel& p, const TimelineData& d) {
  const Canvas& c = ch.c;
  Caption(c, p, "SHARP EDGES", "SHARE OF EDGES");
  if (!d.tamperRan) return NotRun(ch, p);
  c.FillRect(kLeft, p.top, ch.plotWidth(), p.height, kPanel);
  for (double v : {0.5, 1.0}) {
    int y = ch.Y(p, v, 1.0);
    DashedRow(c, kLeft, kLeft + ch.plotWidth() - 1, y, kGrid);
    YLabel(c, y, Number(v));
  }
  ThresholdRow(ch, p, 0.1, "0.1", kBlurred);
  YLabel(c, ch.Y(p, 0, 1.0), "0");
  const TamperSample* last = nullptr;
  for (const auto& s : d.tamper) {
    if (!s.sharpMeasured) continue;
    if (last)
      Line(c, ch.X(last->t), ch.Y(p, last->sharpEdgeRatio, 1.0), ch.X(s.t), ch.Y(p, s.sharpEdgeRatio, 1.0), kLine);
    last = &s;
  }
  for (const auto& s : d.tamper)
    if (s.sharpMeasured)
      c.FillRect(ch.X(s.t) - 2, ch.Y(p, s.sharpEdgeRatio, 1.0) - 2, 5, 5, s.tampered ? kBlurred : kLine);
}

void ScenePanel(const Chart& ch, const Panel& p, const TimelineData& d) {
  const Canvas& c = ch.c;
  Caption(c, p, "SCENE RATIO", "CHANGE / REF");
  if (!d.tamperRan) return NotRun(ch, p);
  c.FillRect(kLeft, p.top, ch.plotWidth(), p.height, kPanel);
  double peak = 0;
  for (const auto& s : d.tamper)
    if (s.sceneMeasured) peak = std::max(peak, static_cast<double>(s.sceneRatio));
  double top = peak > 1 ? NiceCeiling(peak) : 1.0;
  int yTop = ch.Y(p, top, top);
  DashedRow(c, kLeft, kLeft + ch.plotWidth() - 1, yTop, kGrid);
  YLabel(c, yTop, Number(top));
  int y20 = ch.Y(p, 0.2, top);
  DashedRow(c, kLeft, kLeft + ch.plotWidth() - 1, y20, kScene);
  YLabel(c, y20, "0.2");
  YLabel(c, ch.Y(p, 0, top), "0");
  for (const auto& s : d.tamper) {
    if (!s.sceneMeasured) continue;
    int x = ch.X(s.t);
    Rgb color = s.sceneChange ? kScene : kLine;
    Line(c, x, ch.Y(p, 0, top), x, ch.Y(p, s.sceneRatio, top), color, s.sceneChange ? 3 : 1);
    c.FillRect(x - 2, ch.Y(p, s.sceneRatio, top) - 2, 5, 5, color);
  }
}

void TamperStrip(const Chart& ch, const Panel& p, const TimelineData& d) {
  const Canvas& c = ch.c;
  Caption(c, p, "TAMPER", "DECISION");
  if (!d.tamperRan) return NotRun(ch, p);
  int barTop = p.top + 14, barHeight = p.height - 28;
  c.FillRect(kLeft, barTop, ch.plotWidth(), barHeight, kNone);
  // Each decision holds from its analysis until the next one.
  for (size_t i = 0; i < d.tamper.size(); ++i) {
    const auto& s = d.tamper[i];
    double end = i + 1 < d.tamper.size() ? d.tamper[i + 1].t : d.duration;
    int x0 = ch.X(s.t), x1 = std::max(ch.X(end), x0 + 1);
    Rgb color = !s.tampered ? kOk : (s.dark ? kDark : kBlurred);
    c.FillRect(x0, barTop, x1 - x0, barHeight, color);
  }
  for (const auto& s : d.tamper) {
    if (!s.sceneChange) continue;
    int x = ch.X(s.t);
    for (int k = 0; k < 7; ++k) c.FillRect(x - 6 + k, p.top + k, 13 - 2 * k, 1, kScene);  // a small triangle
    c.FillRect(x - 1, barTop, 3, barHeight, kScene);
  }
  int ly = p.top + p.height - 10;
  int lx = kLeft;
  struct Item {
    Rgb color;
    const char* name;
  } items[] = {{kOk, "OK"}, {kBlurred, "TAMPERED: BLURRED"}, {kDark, "TAMPERED: DARK"}, {kScene, "SCENE CHANGE"},
               {kNone, "NOT ANALYSED YET"}};
  for (const auto& it : items) {
    c.FillRect(lx, ly, 10, 8, it.color);
    DrawText(c, lx + 14, ly + 1, it.name, kText);
    lx += 14 + TextWidth(it.name) + 22;
  }
}

void TimeAxis(const Chart& ch, int top) {
  const Canvas& c = ch.c;
  double step = 1;
  for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0, 3600.0, 7200.0}) {
    step = s;
    if (ch.duration / s <= 14) break;
  }
  Line(c, kLeft, top, kLeft + ch.plotWidth() - 1, top, kFaint);
  for (double t = 0; t <= ch.duration + 1e-9; t += step) {
    int x = ch.X(t);
    Line(c, x, top, x, top + 5, kFaint);
    std::string label = Number(t);
    DrawText(c, x - TextWidth(label) / 2, top + 9, label, kText);
  }
  const char* caption = "TIME (S)";
  DrawText(c, kLeft + (ch.plotWidth() - TextWidth(caption)) / 2, top + 23, caption, kFaint);
}

}  // namespace

int TimelinePanel::Row(double v, double scaleTop) const {
  double share = scaleTop > 0 ? std::clamp(v / scaleTop, 0.0, 1.0) : 0;
  return top + height - 1 - static_cast<int>(std::lround(share * (height - 1)));
}

int TimelineLayout::Column(double t, double duration) const { return ColumnOf(t, duration > 0 ? duration : 1.0); }

TimelineLayout TimelineGeometry() {
  TimelineLayout l{};
  l.width = kWidth;
  l.plotLeft = kLeft;
  l.plotWidth = kPlotWidth;
  int y = kTitleHeight;
  for (TimelinePanel* p : {&l.motion, &l.blur, &l.sharp, &l.scene}) {
    *p = {y, kPanelHeight};
    y += kPanelHeight + kGap;
  }
  l.strip = {y, kStripHeight};
  y += kStripHeight + kGap / 2;
  l.height = y + kGap / 2 + kAxisHeight;
  return l;
}

void RenderTimeline(const TimelineData& data, Picture* out) {
  const TimelineLayout layout = TimelineGeometry();
  const int height = layout.height;
  out->Resize(kWidth, height);
  Canvas c{out->bytes.data(), out->width, out->height, out->stride()};
  c.FillRect(0, 0, kWidth, height, kBackground);
  DrawText(c, 8, 10, data.title, kText, 2);
  char span[64];
  std::snprintf(span, sizeof span, "%.1f S, %ld FRAMES, %zu TAMPER ANALYSES", data.duration, data.frames,
                data.tamper.size());
  DrawText(c, kWidth - kRight - TextWidth(span), 14, span, kFaint);

  Chart ch{c, data.duration > 0 ? data.duration : 1.0};
  MotionPanel(ch, layout.motion, data);
  BlurPanel(ch, layout.blur, data);
  SharpPanel(ch, layout.sharp, data);
  ScenePanel(ch, layout.scene, data);
  TamperStrip(ch, layout.strip, data);
  TimeAxis(ch, layout.strip.top + kStripHeight + kGap / 2);
}

}  // namespace ocula_watch
