/*
 * Computes the gray levels and the drop map at compile time, so the two accessors only hand out
 * finished data. The map is derived from the level table, and the build stops if a level is
 * anything but the clamped value or one less.
 */
#include "ocula/motion/gray_table.h"

namespace ocula {
namespace {

// The weights meet the pixel's bytes in the order third, second, first; as
// the bytes are equal that is v, v, v.
constexpr int GrayFormula(int v) {
  const double g = (v * 0.114 + v * 0.587) + v * 0.299;
  // The weights add up to 1 only on paper; rounding can leave the sum just below v, and truncation
  // then gives v - 1.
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

constexpr int Clamped(int v) { return v > kMotionGrayMax ? kMotionGrayMax : v < kMotionGrayMin ? kMotionGrayMin : v; }

struct DropBits {
  unsigned char bits[32];
  constexpr DropBits() : bits() {
    // v = 100 uses bit 4 of byte 12.
    for (int v = 0; v < 256; ++v)
      if (Clamped(v) - kGray.level[v] == 1) bits[v / 8] = static_cast<unsigned char>(bits[v / 8] | (1 << (v % 8)));
  }
};

constexpr bool TableIsClampedLessAtMostOne() {
  for (int v = 0; v < 256; ++v) {
    const int drop = Clamped(v) - kGray.level[v];
    if (drop != 0 && drop != 1) return false;
  }
  return true;
}
static_assert(TableIsClampedLessAtMostOne(), "the drop map cannot express the gray table");

constexpr DropBits kDrop;

}  // namespace

unsigned char MotionGrayOf(unsigned char v) { return kGray.level[v]; }

const unsigned char* MotionGrayDropBits() { return kDrop.bits; }

}  // namespace ocula
