// CrossSpread and BoxDilate on bit planes, against the byte-plane reference
// and on small fixtures that show what each must (not) touch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "ocula/motion/bit_plane.h"
#include "ocula/platform/processor_features.h"
#include "ocula/motion/morphology.h"
#include "ocula/motion/motion_mask.h"
#include "support/motion_reference.h"

namespace {

using motion_ref::H;
using motion_ref::Plane;
using motion_ref::W;
using BitPlane = ocula::FixedBitPlane;

// Byte planes are packed into bits, run through an operation and unpacked again, so results can be
// compared with motion_ref pixel by pixel. What the target held before is part of the input: some
// operations keep its border or add to it, others must overwrite it, and the expected plane is
// therefore seeded differently for each. The sized tests repeat this for several row widths and
// finish with the whole chain from three gray frames to a mask and a changed-pixel count. The
// switch between portable and AVX2 code outlives a call, so each loop that sets it also resets it.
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

// Gives 255 for a set bit and 0 for a clear one, so a plane survives the round trip unchanged only
// if it holds no other values.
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
  // The set pixels sit on both sides of bit 31/32, at the end of a 64-bit word, at the end of the
  // first row and at the very last pixel. The values 254 and 1 are non-zero but must still come
  // out as 0.
  bytes[0] = 255, bytes[31] = 255, bytes[32] = 255, bytes[63] = 255, bytes[64] = 254, bytes[319] = 255,
  bytes[320] = 1, bytes[W * H - 1] = 255;
  Plane expected(bytes.size(), 0);
  expected[0] = expected[31] = expected[32] = expected[63] = expected[319] = expected[W * H - 1] = 255;
  for (bool avx2 : {false, true}) {
    ocula::ForcePortablePaths(!avx2);
    EXPECT_EQ(Unpack(Pack(bytes)), expected) << avx2;
    // Lifts the override again, so that tests running later in the same process are not held to
    // the portable path.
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

      // Both sides go back to the prior content, because CrossSpread has just written to them.
      // BoxDilate adds to what it finds, so leftovers would change its result.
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
    // CrossSpread leaves the border of its target alone, so without this clearing stray border
    // bits would enter the count below.
    ocula::ClearBitPlane(target);
    ocula::CrossSpread(Pack(source), target);
    const Plane out = Unpack(target);
    EXPECT_EQ(out[100 * W + x], 0) << x;
    EXPECT_EQ(out[99 * W + x], 255) << x;
    EXPECT_EQ(out[101 * W + x], 255) << x;
    EXPECT_EQ(out[100 * W + x - 1], x - 1 == 0 ? 0 : 255) << x;  // column 0 is border, never written
    EXPECT_EQ(out[100 * W + x + 1], x + 1 == W - 1 ? 0 : 255) << x;
    // A neighbour in column 0 or W - 1 is border and is not written: x = 1 and x = 318 leave 3 set
    // pixels, while x = 63 leaves 4, one of them in the next word.
    EXPECT_EQ(SetCount(out), 4 - (x - 1 == 0) - (x + 1 == W - 1)) << x;
  }
}

TEST(MotionMorphology, BoxDilateCentresOnlyInteriorPixels) {
  struct Case {
    int x, y;
    int setPixels;  // in the target after dilating that one pixel
  };
  // A set pixel on the border spreads nowhere, not even to itself. One at (1, 1) fills its whole 3
  // x 3 block, including border pixels such as (0, 0), so the border can be written but never acts
  // as a centre.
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

// Planes of other sizes (one word per row, partial last words, whole words)
// on both paths: each operation against the reference, then the whole mask
// chain with its changed-pixel count.
struct SizedPlane {
  int width, height;
  ocula::BitPlaneBuffer buffer;
  // A failed allocation is recorded without stopping the test, since the ASSERT macros of
  // GoogleTest can't be used in a constructor.
  SizedPlane(int w, int h) : width(w), height(h) { EXPECT_TRUE(buffer.Allocate(w, h)); }
  // The view shares the buffer's memory: writing through it changes this plane even though the
  // method is const, and it must not outlive the buffer.
  ocula::BitPlane View() const { return buffer.View(); }
  void Set(const Plane& bytes) { ocula::PackMaskBytes(bytes.data(), View()); }
  Plane Get() const {
    Plane bytes(static_cast<size_t>(width) * height);
    ocula::UnpackMaskBytes(View(), bytes.data());
    return bytes;
  }
};

Plane RandomPlane(std::mt19937& rng, int width, int height, unsigned percent) {
  Plane p(static_cast<size_t>(width) * height);
  for (auto& b : p) b = rng() % 100 < percent ? 255 : 0;
  return p;
}

// Widths are chosen around the 64-bit word: 16 and 63 leave one word partly used, 64 fills it, 65
// spills a single bit into a second, 130 needs two words and 2 bits, 352 five words and 32 bits,
// and 1280 exactly twenty words.
const struct {
  int width, height;
} kSizes[] = {{16, 16}, {63, 17}, {64, 18}, {65, 19}, {130, 20}, {352, 21}, {1280, 22}};

TEST(MotionMorphology, MatchesTheReferenceAtOtherSizes) {
  std::mt19937 rng(13);
  for (bool avx2 : {false, true}) {
    ocula::ForcePortablePaths(!avx2);
    for (const auto& size : kSizes) {
      const int w = size.width, h = size.height;
      for (unsigned percent : {3u, 40u, 100u}) {
        const Plane source = RandomPlane(rng, w, h, percent);
        const Plane prior = RandomPlane(rng, w, h, 50);
        SizedPlane from(w, h), to(w, h);
        from.Set(source);
        // Captures the loop variables by reference; the text is built only when an expectation
        // fails.
        const auto label = [&](const char* what) {
          return ::testing::Message() << what << " " << w << "x" << h << " at " << percent << "% avx2 " << avx2;
        };

        Plane expected = prior;
        motion_ref::CrossSpread(source, expected, w, h);
        to.Set(prior);
        ocula::CrossSpread(from.View(), to.View());
        EXPECT_EQ(to.Get(), expected) << label("CrossSpread");

        expected = source;  // the border is the source's
        motion_ref::CrossSpread(source, expected, w, h);
        to.Set(prior);
        ocula::CrossSpreadKeepingBorder(from.View(), to.View());
        EXPECT_EQ(to.Get(), expected) << label("CrossSpreadKeepingBorder");

        expected = prior;
        motion_ref::BoxDilate(source, expected, w, h);
        to.Set(prior);
        ocula::BoxDilate(from.View(), to.View());
        EXPECT_EQ(to.Get(), expected) << label("BoxDilate");

        // The expected plane starts empty while the real target is filled with the prior noise, so
        // the operation has to replace the old content rather than add to it.
        expected.assign(source.size(), 0);
        motion_ref::BoxDilate(source, expected, w, h);
        to.Set(prior);
        ocula::BoxDilateOntoClear(from.View(), to.View());
        EXPECT_EQ(to.Get(), expected) << label("BoxDilateOntoClear");

        // Starting from the source matters at the border: a set border pixel is no centre for the
        // dilation, yet it has to remain set because the source itself is kept.
        expected = source;
        motion_ref::BoxDilate(source, expected, w, h);
        to.Set(prior);
        ocula::BoxDilateOntoSource(from.View(), to.View());
        EXPECT_EQ(to.Get(), expected) << label("BoxDilateOntoSource");
      }
    }
    ocula::ForcePortablePaths(false);
  }
}

TEST(MotionMorphology, MaskChainMatchesTheReferenceAtOtherSizes) {
  std::mt19937 rng(17);
  for (bool avx2 : {false, true}) {
    ocula::ForcePortablePaths(!avx2);
    for (const auto& size : kSizes) {
      const int w = size.width, h = size.height;
      const size_t n = static_cast<size_t>(w) * h;
      // Levels run from 100 to 123, so differences reach 23 and fall on both sides of the
      // thresholds 10 and 12 used below.
      Plane frames[3] = {Plane(n), Plane(n), Plane(n)};
      for (Plane& f : frames)
        for (auto& v : f) v = static_cast<unsigned char>(100 + rng() % 24);
      SizedPlane planes[6] = {{w, h}, {w, h}, {w, h}, {w, h}, {w, h}, {w, h}};
      for (SizedPlane& p : planes) p.Set(RandomPlane(rng, w, h, 50));  // stale content
      ocula::ClearBitPlane(planes[2].View());  // only the spread planes' borders must start clear
      ocula::ClearBitPlane(planes[3].View());
      // The order of the planes matters: the third and fourth are the spread planes cleared above,
      // and the finished mask is read from the fifth.
      const ocula::MotionPlanes views{planes[0].View(), planes[1].View(), planes[2].View(),
                                      planes[3].View(), planes[4].View(), planes[5].View()};
      SizedPlane watched(w, h);
      const Plane watchedBytes = RandomPlane(rng, w, h, 60);
      watched.Set(watchedBytes);
      const ocula::BitPlane watchedView = watched.View();
      size_t changed = 0, changedWatched = 0;
      ocula::ProduceMotionMask(frames[0].data(), frames[1].data(), frames[2].data(), 10, 12, views, nullptr,
                               &changed);
      EXPECT_EQ(planes[4].Get(), motion_ref::MotionMask(frames[0], frames[1], frames[2], 10, 12, w, h))
          << w << "x" << h << " avx2 " << avx2;
      // The same frames again, now with a watched plane, which limits the count to pixels set
      // there. Only the count is checked after this run.
      ocula::ProduceMotionMask(frames[0].data(), frames[1].data(), frames[2].data(), 10, 12, views, &watchedView,
                               &changedWatched);
      size_t expected = 0, expectedWatched = 0;
      for (size_t i = 0; i < n; ++i) {
        // The count compares the previous frame with the newest and uses the second threshold
        // only, inclusively: 100 against 112 counts, 100 against 111 does not. It is taken before
        // any clean-up, so it differs from the number of set mask pixels.
        const bool newer = std::abs(frames[1][i] - frames[2][i]) >= 12;
        expected += newer;
        expectedWatched += newer && watchedBytes[i] == 255;
      }
      EXPECT_EQ(changed, expected) << w << "x" << h << " avx2 " << avx2;
      EXPECT_EQ(changedWatched, expectedWatched) << w << "x" << h << " avx2 " << avx2;
    }
    ocula::ForcePortablePaths(false);
  }
}

}  // namespace
