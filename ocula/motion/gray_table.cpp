#include "ocula/motion/gray_table.h"

namespace ocula {
namespace {

// The weights meet the pixel's bytes in the order third, second, first; as
// the bytes are equal that is v, v, v.
constexpr int GrayFormula(int v) {
  const double g = (v * 0.114 + v * 0.587) + v * 0.299;
  const int level = static_cast<int>(g);
  return level > kMotionGrayMax ? kMotionGrayMax : level < kMotionGrayMin ? kMotionGrayMin : level;
}

struct GrayTable {
  unsigned char level[256];
  constexpr GrayTable() : level() {
    for (int v = 0; v < 256; ++v) level[v] = static_cast<unsigned char>(GrayFormula(v));
  }
};
constexpr GrayTable kGray;

}  // namespace

unsigned char MotionGrayOf(unsigned char v) { return kGray.level[v]; }

}  // namespace ocula
