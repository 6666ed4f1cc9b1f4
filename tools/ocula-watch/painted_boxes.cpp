/*
 * Scans row by row and, at each flagged pixel not yet seen, flood-fills its region while widening
 * a box around it. An explicit stack replaces recursion, so a large region cannot exhaust the call
 * stack.
 */
#include "tools/ocula-watch/painted_boxes.h"

#include <algorithm>

namespace ocula_watch {

std::vector<Box> PaintedBoxes(const std::vector<uint8_t>& flags, int width, int height) {
  std::vector<Box> boxes;
  size_t n = static_cast<size_t>(width) * height;
  if (width <= 0 || height <= 0 || flags.size() < n) return boxes;
  std::vector<uint8_t> seen(n, 0);
  std::vector<int> stack;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      size_t at = static_cast<size_t>(y) * width + x;
      if (!flags[at] || seen[at]) continue;
      int x0 = x, x1 = x, y0 = y, y1 = y;
      seen[at] = 1;
      stack.assign(1, static_cast<int>(at));
      while (!stack.empty()) {
        int p = stack.back();
        stack.pop_back();
        int px = p % width, py = p / width;
        x0 = std::min(x0, px);
        x1 = std::max(x1, px);
        y0 = std::min(y0, py);
        y1 = std::max(y1, py);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            int qx = px + dx, qy = py + dy;
            if (qx < 0 || qy < 0 || qx >= width || qy >= height) continue;
            size_t q = static_cast<size_t>(qy) * width + qx;
            if (flags[q] && !seen[q]) {
              // Marked when pushed rather than when popped, so a pixel with several flagged
              // neighbours enters the stack once.
              seen[q] = 1;
              stack.push_back(static_cast<int>(q));
            }
          }
        }
      }
      // Both edges are inclusive, hence the + 1: columns 3 to 5 make a width of 3.
      boxes.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    }
  }
  return boxes;
}

}  // namespace ocula_watch
