// CrossSpread and BoxDilate on bit planes, against the byte-plane reference
// and on small fixtures that show what each must (not) touch.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ocula/motion/bit_plane.h"
#include "ocula/platform/processor_features.h"
#include "ocula/motion/morphology.h"
#include "support/motion_reference.h"

namespace {

using motion_ref::H;
using motion_ref::Plane;
using motion_ref::W;
using BitPlane = ocula::FixedBitPlane;

Plane RandomPlane(std::mt19937& rng, unsigned percent) {
  Plane p(static_cast<size_t>(W) * H);
  for (auto& b : p) b = rng() % 100 < percent ? 255 : 0;
  return p;
}

BitPlane Pack(const Plane& bytes) {
  BitPlane bits;
  ocula::PackMaskBytes(bytes.data(), bits);
  return bits;
}

Plane Unpack(const BitPlane& bits) {
  Plane bytes(static_cast<size_t>(W) * H);
  ocula::UnpackMaskBytes(bits, bytes.data());
  return bytes;
}

int SetCount(const Plane& p) {
  int n = 0;
  for (unsigned char b : p) n += b == 255;
  return n;
}

TEST(MotionBitPlane, PackAndUnpackKeepOnly255) {
  Plane bytes(static_cast<size_t>(W) * H, 0);
  bytes[0] = 255, bytes[31] = 255, bytes[32] = 255, bytes[63] = 255, bytes[64] = 254, bytes[319] = 255,
  bytes[320] = 1, bytes[W * H - 1] = 255;
  Plane expected(bytes.size(), 0);
  expected[0] = expected[31] = expected[32] = expected[63] = expected[319] = expected[W * H - 1] = 255;
  for (bool avx2 : {false, true}) {
    ocula::ForcePortablePaths(!avx2);
    EXPECT_EQ(Unpack(Pack(bytes)), expected) << avx2;
    ocula::ForcePortablePaths(false);
  }
}

// Random sources against random prior targets: the target's border must
// survive CrossSpread, and BoxDilate must never clear a pixel.
TEST(MotionMorphology, MatchesTheReferenceOnRandomPlanes) {
  std::mt19937 rng(11);
  for (unsigned percent : {1u, 5u, 30u, 70u, 100u}) {
    for (int round = 0; round < 3; ++round) {
      const Plane source = RandomPlane(rng, percent);
      const Plane prior = RandomPlane(rng, 50);

      Plane expected = prior;
      motion_ref::CrossSpread(source, expected);
      BitPlane target = Pack(prior);
      ocula::CrossSpread(Pack(source), target);
      EXPECT_EQ(Unpack(target), expected) << "CrossSpread at " << percent << "%";

      expected = prior;
      motion_ref::BoxDilate(source, expected);
      target = Pack(prior);
      ocula::BoxDilate(Pack(source), target);
      EXPECT_EQ(Unpack(target), expected) << "BoxDilate at " << percent << "%";
    }
  }
}

TEST(MotionMorphology, LoneSetPixelVanishesIntoItsFourNeighbours) {
  // Beside the word boundaries too (columns 63/64 share no word).
  for (int x : {1, 5, 63, 64, 127, 318}) {
    Plane source(static_cast<size_t>(W) * H, 0);
    source[100 * W + x] = 255;
    BitPlane target;
    ocula::ClearBitPlane(target);
    ocula::CrossSpread(Pack(source), target);
    const Plane out = Unpack(target);
    EXPECT_EQ(out[100 * W + x], 0) << x;
    EXPECT_EQ(out[99 * W + x], 255) << x;
    EXPECT_EQ(out[101 * W + x], 255) << x;
    EXPECT_EQ(out[100 * W + x - 1], x - 1 == 0 ? 0 : 255) << x;  // column 0 is border, never written
    EXPECT_EQ(out[100 * W + x + 1], x + 1 == W - 1 ? 0 : 255) << x;
    EXPECT_EQ(SetCount(out), 4 - (x - 1 == 0) - (x + 1 == W - 1)) << x;
  }
}

TEST(MotionMorphology, BoxDilateCentresOnlyInteriorPixels) {
  struct Case {
    int x, y;
    int setPixels;  // in the target after dilating that one pixel
  };
  const Case cases[] = {{0, 0, 0}, {5, 0, 0}, {0, 7, 0}, {W - 1, 9, 0}, {9, H - 1, 0}, {1, 1, 9}, {W - 2, H - 2, 9},
                        {64, 50, 9}, {63, 50, 9}};
  for (const Case& c : cases) {
    Plane source(static_cast<size_t>(W) * H, 0);
    source[c.y * W + c.x] = 255;
    BitPlane target;
    ocula::ClearBitPlane(target);
    ocula::BoxDilate(Pack(source), target);
    const Plane out = Unpack(target);
    EXPECT_EQ(SetCount(out), c.setPixels) << c.x << "," << c.y;
    if (c.setPixels) {
      EXPECT_EQ(out[(c.y - 1) * W + c.x - 1], 255) << "corner of the block, border included";
    }
  }
}

}  // namespace
