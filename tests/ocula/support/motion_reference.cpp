/*
 * Computes the motion steps one pixel at a time, as a yardstick for the fast code. Smooth and Gray
 * prepare levels; MotionMask thresholds two frame differences, joins them and grows the result
 * through CrossSpread and BoxDilate; Label then numbers the set pixels. Masks hold 0 or 255, and
 * the two spreading steps need separate source and target planes.
 */
#include "motion_reference.h"

#include <cstdlib>

namespace motion_ref {

// Nine weights of 0.111 add up to 0.999 and the sum is truncated, so a uniform 255 comes out as
// 254.
Plane Smooth(const unsigned char* frame, int width, int height) {
  Plane out(static_cast<size_t>(width) * height, 0);
  for (int y = 1; y + 1 < height; ++y) {
    for (int x = 1; x + 1 < width; ++x) {
      double sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const unsigned char* p = frame + 3 * ((y + dy) * width + (x + dx));
          const double blue = p[0], green = p[1], red = p[2];
          const double weighted = (green * 0.587 + blue * 0.114) + red * 0.299;
          sum = sum + weighted * 0.111;
        }
      }
      out[y * width + x] = static_cast<unsigned char>(static_cast<int>(sum));
    }
  }
  return out;
}

// Limits the level to 16..235: 10 becomes 16 and 250 becomes 235.
int Gray(int v) {
  const double first = v, second = v, third = v;
  int g = static_cast<int>((third * 0.114 + second * 0.587) + first * 0.299);
  if (g > 235) g = 235;
  if (g < 16) g = 16;
  return g;
}

namespace {
bool Interior(int x, int y, int width, int height) { return x > 0 && y > 0 && x < width - 1 && y < height - 1; }
}  // namespace

// A pixel's own value is not consulted: a lone set pixel goes out while its four neighbours light
// up. Border targets are left as they were.
void CrossSpread(const Plane& s, Plane& t, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (!Interior(x, y, width, height)) continue;
      const bool any = s[(y - 1) * width + x] == 255 || s[(y + 1) * width + x] == 255 ||
                       s[y * width + x - 1] == 255 || s[y * width + x + 1] == 255;
      t[y * width + x] = any ? 255 : 0;
    }
}

// Only ever sets pixels, so whatever the target already holds remains. Set border pixels do not
// spread, but the border can be set from inside.
void BoxDilate(const Plane& s, Plane& t, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (!Interior(x, y, width, height) || s[y * width + x] != 255) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) t[(y + dy) * width + x + dx] = 255;
    }
}

Plane MotionMask(const Plane& oldest, const Plane& previous, const Plane& newest, int olderThreshold,
                 int newerThreshold, int width, int height) {
  const size_t n = static_cast<size_t>(width) * height;
  Plane older(n), newer(n), spreadOlder(n, 0), spreadNewer(n, 0), mask(n), work(n);
  for (size_t i = 0; i < n; ++i) {
    // A difference equal to the threshold counts as motion.
    older[i] = std::abs(oldest[i] - previous[i]) >= olderThreshold ? 255 : 0;
    newer[i] = std::abs(previous[i] - newest[i]) >= newerThreshold ? 255 : 0;
  }
  CrossSpread(older, spreadOlder, width, height);
  older = spreadOlder;
  CrossSpread(newer, spreadNewer, width, height);
  newer = spreadNewer;
  for (size_t i = 0; i < n; ++i) mask[i] = (older[i] == 255 && newer[i] == 255) ? 255 : 0;
  work.assign(n, 0);
  BoxDilate(mask, work, width, height);
  mask = work;
  // Overwrites the interior of work, while its border keeps the result of the dilation before.
  CrossSpread(mask, work, width, height);
  mask = work;
  // Work is not cleared here, so this dilation adds to the cross spread's result.
  BoxDilate(mask, work, width, height);
  mask = work;
  return mask;
}

// Takes the first labelled neighbour in the given order and never merges labels: the two arms of a
// U keep different numbers even where they meet.
std::vector<int32_t> Label(const Plane& mask) {
  std::vector<int32_t> label(static_cast<size_t>(W) * H, 0);
  int32_t counter = 0;
  const int order[8][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};  // dx, dy
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (mask[y * W + x] != 255) continue;
      int32_t found = 0;
      for (const auto& d : order) {
        const int nx = x + d[0], ny = y + d[1];
        if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
        if (label[ny * W + nx] != 0) {
          found = label[ny * W + nx];
          break;
        }
      }
      label[y * W + x] = found ? found : ++counter;
    }
  return label;
}

}  // namespace motion_ref
