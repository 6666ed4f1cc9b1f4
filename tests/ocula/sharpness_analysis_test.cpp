// Haar decomposition, edge strengths, block maxima and the sharpness ratios.
#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ocula/tamper/block_maxima.h"
#include "ocula/tamper/edge_strength.h"
#include "ocula/tamper/haar_decomposition.h"
#include "ocula/tamper/sharpness_analysis.h"
#include "ocula/tamper/wavelet_storage.h"
#include "support/tamper_fixture.h"
#include "support/vector_paths.h"

namespace {

using namespace ocula;
using tamper_test::GrayPlane;

// The decomposition written the long way: per level, a row pass over every
// row of the region through a line buffer, then a column pass over every
// column, in place in one plane.
std::vector<int32_t> ReferenceDecomposition(const std::vector<uint8_t>& gray, int width, int height) {
  // Signed 32-bit values hold the negative differences. The row stride stays at the full width on
  // every level, though the region worked on shrinks.
  std::vector<int32_t> plane(gray.begin(), gray.end());
  std::vector<int32_t> line(std::max(width, height));
  for (int level = 1; level <= 3; ++level) {
    // Each level works on the upper-left quarter left by the one before, which holds its averages:
    // 320 x 240, then 160 x 120, then 80 x 60.
    const int rw = width >> (level - 1), rh = height >> (level - 1);
    for (int y = 0; y < rh; ++y) {
      for (int k = 0; k < rw / 2; ++k) {
        // The detail is the first sample minus the truncated average, not half the difference, so
        // order matters: (7, 0) gives 3 and 4, while (0, 7) gives 3 and -3.
        const int32_t a = (plane[y * width + 2 * k] + plane[y * width + 2 * k + 1]) / 2;
        line[k] = a;
        line[rw / 2 + k] = plane[y * width + 2 * k] - a;
      }
      // Copied back only once the whole row is done: writing details straight into the right half
      // would overwrite samples that later pairs still have to read.
      for (int x = 0; x < rw; ++x) plane[y * width + x] = line[x];
    }
    // Covers the left and the right half alike. Columns of averages yield the next level's input
    // and the lower-left band; columns of details yield the upper-right and lower-right bands.
    for (int x = 0; x < rw; ++x) {
      for (int k = 0; k < rh / 2; ++k) {
        const int32_t a = (plane[2 * k * width + x] + plane[(2 * k + 1) * width + x]) / 2;
        line[k] = a;
        line[rh / 2 + k] = plane[2 * k * width + x] - a;
      }
      for (int y = 0; y < rh; ++y) plane[y * width + x] = line[y];
    }
  }
  return plane;
}

// The sizes used with this type have sides divisible by 8, so three halvings leave no odd row or
// column.
struct SizeCase {
  int width, height;
};

// Compares the library's result with the slow version value by value, on the portable path and,
// where usable, on AVX2. The generator's fixed seed makes a failure repeatable.
TEST(HaarDecomposition, MatchesTheTwoPassDecomposition) {
  std::mt19937 random(7);
  const SizeCase sizes[] = {{320, 240}, {240, 320}, {8, 8}, {16, 8}, {320, 8}, {88, 72}, {256, 296}};
  for (bool portable : vector_paths::ForcePortableSettings()) {
    SCOPED_TRACE(vector_paths::PathName(portable));
    vector_paths::ScopedPath path(portable);
    for (const SizeCase& size : sizes) {
      for (int pattern = 0; pattern < 3; ++pattern) {
        // Three kinds of content: noise, a slope that wraps at 256, and 3 x 5 tiles of pure black
        // and white, whose edges give the largest differences and fall at changing places within
        // the sample pairs.
        const std::vector<uint8_t> gray = GrayPlane(size.width, size.height, [&](int x, int y) {
          if (pattern == 0) return static_cast<int>(random() & 0xFF);
          if (pattern == 1) return (x * 37 + y * 11) % 256;
          return ((x / 3 + y / 5) & 1) ? 255 : 0;
        });
        HaarDecompose(gray.data(), size.width, size.width, size.height);
        const std::vector<int32_t> expected = ReferenceDecomposition(gray, size.width, size.height);
        const std::vector<int32_t> actual(WaveletPlane, WaveletPlane + size.width * size.height);
        ASSERT_EQ(actual, expected) << size.width << "x" << size.height << " pattern " << pattern;
        // The activity of each level's band positions: |UR| + |LR| + |LL|.
        for (int level = 1; level <= 3; ++level) {
          // Activity rows are packed at the band width wL, unlike the plane, whose rows keep the
          // stride of the full region.
          const int wL = size.width >> level, hL = size.height >> level;
          for (int r = 0; r < hL; ++r) {
            for (int c = 0; c < wL; ++c) {
              const int32_t ur = expected[r * size.width + wL + c];
              const int32_t ll = expected[(hL + r) * size.width + c];
              const int32_t lr = expected[(hL + r) * size.width + wL + c];
              ASSERT_EQ(WaveletActivity[level - 1][r * wL + c], std::abs(ur) + std::abs(ll) + std::abs(lr))
                  << "level " << level << " at " << r << "," << c;
            }
          }
        }
      }
    }
  }
}

// Guards the rounding of negative sums: an arithmetic right shift would turn -7 into -4, where C++
// division gives -3. Positive averages alone would not show the difference.
TEST(HaarDecomposition, DivisionTruncatesTowardZero) {
  // Two rows: row differences 1 - 0 = 1 and 0 - 7... built so that the
  // column pass averages the row differences -3 and -4: (-7) / 2 = -3.
  std::vector<WaveletValue> source = {0, 7, 0, 0,   // top row: a = 3, d = -3
                                 0, 9, 0, 0};  // bottom row: a = 4, d = -4
  WaveletValue averages[2] = {};
  WaveletValue activity[2] = {};
  HaarStep(source.data(), 4, 4, 2, HaarOutput{4, averages, 2, activity});
  EXPECT_EQ(averages[0], 3);         // (3 + 4) / 2
  EXPECT_EQ(WaveletPlane[4], 0);     // lower-left: 3 - 3
  EXPECT_EQ(WaveletPlane[2], -3);    // upper-right: (-3 + -4) / 2 = -3, not -4
  EXPECT_EQ(WaveletPlane[4 + 2], 0);  // lower-right: -3 - (-3)
  // The sum of the three absolute details: |-3| + |0| + |0|.
  EXPECT_EQ(activity[0], 3);
}

// Values sit on both sides of perfect squares, where a rounded root would be one too high: 120
// must give 10 and 121 gives 11. The last case, 2^62 - 1, has the largest root that fits in 32
// signed bits.
TEST(EdgeStrength, IntegerSquareRootIsTheFloor) {
  const struct {
    int64_t value;
    int32_t root;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {99, 9}, {100, 10}, {120, 10}, {121, 11},
               {195075, 441}, {4294967295LL, 65535}, {4294967296LL, 65536}, {(1LL << 62) - 1, 2147483647}};
  for (const auto& c : cases) EXPECT_EQ(IntegerSquareRoot(c.value), c.root) << c.value;
}

// A plane filled by hand: level 1 of a 32 x 16 region (bands 16 x 8).
class BlockMaximumTest : public ::testing::Test {
 protected:
  // The plane and the activity are globals that keep the previous test's values, so the area used
  // here has to be zeroed before each test.
  void SetUp() override {
    std::fill(WaveletPlane, WaveletPlane + 32 * 16, 0);
    std::fill(WaveletActivity[0], WaveletActivity[0] + 16 * 8, 0);
  }
  // Sets UR, LR, LL of level 1 at band position (r, c), and its activity.
  void Put(int r, int c, WaveletValue ur, WaveletValue lr, WaveletValue ll) {
    // The upper-right band starts at column 16 and the lower bands at row 8. Position (2, 1) thus
    // puts UR at 2 * 32 + 17 = 81, LR at 10 * 32 + 17 = 337 and LL at 10 * 32 + 1 = 321.
    WaveletPlane[r * 32 + 16 + c] = ur;
    WaveletPlane[(8 + r) * 32 + 16 + c] = lr;
    WaveletPlane[(8 + r) * 32 + c] = ll;
    // Must be kept in step with the three bands, as the decomposition leaves it; band width 16 is
    // its row stride.
    WaveletActivity[0][r * 16 + c] = static_cast<WaveletValue>(std::abs(ur) + std::abs(lr) + std::abs(ll));
  }
  // Has to match the stride and band offsets that Put writes with.
  const WaveletBands bands{32, 16};
};

// The winner is chosen by the sum of absolute values, yet the value returned is its root of
// squares. So (2, 1) wins with sum 14 and returns floor(sqrt(98)) = 9, although (1, 2) has the
// larger magnitude 12.
TEST_F(BlockMaximumTest, KeepsTheFirstStrictMaximumOfAbsoluteSums) {
  Put(1, 2, 0, 0, 12);   // sum 12, magnitude 12
  Put(2, 1, 7, -7, 0);   // sum 14, magnitude 9
  Put(3, 5, -10, 0, 4);  // sum 14 again, later: not kept
  Put(2, 0, 0, 13, 0);   // sum 13 earlier in the same row
  int32_t r = -1, c = -1;
  EXPECT_EQ(BlockEdgeMaximum(bands, 1, 0, 0, 8, &r, &c), 9);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(EdgeMagnitude(bands, 1, 3, 5), 10);  // sqrt(116)
  EXPECT_EQ(EdgeMagnitude(bands, 1, 1, 2), 12);
}

// With all sums zero nothing beats the starting position strictly, so the block's own corner (0,
// 8) is reported. The position is written even then, replacing the -1 values.
TEST_F(BlockMaximumTest, EmptyBlockKeepsItsFirstPosition) {
  int32_t r = -1, c = -1;
  EXPECT_EQ(BlockEdgeMaximum(bands, 1, 0, 8, 8, &r, &c), 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 8);
}

// The one-sweep maxima of a block row agree with the block-by-block scan,
// ties included (frames of few levels give many equal activities).
TEST(BlockRowMaxima, AgreeWithBlockEdgeMaximum) {
  std::mt19937 random(11);
  const SizeCase sizes[] = {{320, 240}, {240, 320}, {48, 40}, {136, 96}};
  for (bool portable : vector_paths::ForcePortableSettings()) {
    SCOPED_TRACE(vector_paths::PathName(portable));
    vector_paths::ScopedPath path(portable);
    for (const SizeCase& size : sizes) {
      // Two levels give just 0 and 255, three give 0, 127 and 254. So few values make equal sums
      // frequent, which tests that both scans settle ties on the same position.
      for (int levels : {2, 3, 256}) {
        const std::vector<uint8_t> gray =
            GrayPlane(size.width, size.height, [&](int, int) { return static_cast<int>(random() % levels) * (255 / (levels - 1)); });
        ASSERT_TRUE(HaarDecompose(gray.data(), size.width, size.width, size.height));
        const WaveletBands bands{size.width, size.height};
        for (int level = 1; level <= 3; ++level) {
          // Block sides of 8, 4 and 2 band positions on levels 1 to 3, so a block covers 16 x 16
          // pixels of the frame on every level.
          const int n = 16 >> level;
          int blocksSeen = 0;
          // The strict comparison leaves out a block that ends exactly at the band's edge. With
          // band height 120 and n = 8 the last start is 104, not 112, giving 14 block rows; the
          // expected column count follows the same rule.
          for (int g = 0; g + n < bands.BandHeight(level); g += n) {
            BlockMaximum blocks[kMaxBlocksAcross];
            const int count = BlockRowMaxima(bands, level, g, blocks);
            ASSERT_EQ(count, (bands.BandWidth(level) - 1) / n);
            for (int b = 0; b < count; ++b) {
              int32_t r = -1, c = -1;
              const int32_t e = BlockEdgeMaximum(bands, level, g, b * n, n, &r, &c);
              ASSERT_EQ(blocks[b].row, r) << "level " << level << " block " << g << "," << b * n;
              ASSERT_EQ(blocks[b].column, c) << "level " << level << " block " << g << "," << b * n;
              // The sweep reports positions only, so the strength is worked out from its position
              // and must equal what the block scan returned.
              EXPECT_EQ(EdgeMagnitude(bands, level, r, c), e);
              ++blocksSeen;
            }
          }
          // 14 block rows times 19 block columns; the count is the same on all three levels
          // because the block shrinks along with the band.
          if (size.width == 320 && size.height == 240) {
            EXPECT_EQ(blocksSeen, 266) << "level " << level;
          }
        }
      }
    }
  }
}

// A frame described by a function of position, with the expected counts and the two ratios. In the
// rows below, the sharp ratio agrees with sharp edges over edge points, as in 28 / 42 = 2 / 3.
struct AnalysisCase {
  const char* name;
  int width, height;
  int (*level)(int x, int y);
  SharpnessCounts counts;
  float sharpEdgeRatio;
  float blurExtent;
};

std::ostream& operator<<(std::ostream& out, const AnalysisCase& c) { return out << c.name; }

int Column101(int x, int) { return x == 101 ? 255 : 60; }
// The scan leaves out the last block column: 19 blocks of 16 pixels end at column 304, so a line
// at 310 is not seen.
int Column310(int x, int) { return x == 310 ? 255 : 60; }
// Likewise 14 block rows end at row 224, so a line at row 230 adds no edge point.
int Row230(int, int y) { return y == 230 ? 255 : 60; }
// Climbs by 18 per column: 40 at column 100, 202 at column 109, then the flat 220. The rise is
// spread over ten columns, and the case expects gradual edges and no sharp one.
int Ramp(int x, int) {
  if (x < 100) return 40;
  if (x >= 110) return 220;
  return 40 + (x - 100) * 180 / 10;
}
int Uniform60(int, int) { return 60; }
int Uniform0(int, int) { return 0; }

class SharpnessAnalysisTest : public ::testing::TestWithParam<AnalysisCase> {};

// Both outputs start at -1, so each case also proves that they are written, even for a frame with
// no region to scan. Ratios are compared exactly, not within a tolerance.
TEST_P(SharpnessAnalysisTest, CountsAndRatios) {
  const AnalysisCase& c = GetParam();
  const std::vector<uint8_t> gray = GrayPlane(c.width, c.height, c.level);
  float sharp = -1.0f, blur = -1.0f;
  const SharpnessCounts counts = SharpnessAnalysis(gray.data(), c.width, c.height, &sharp, &blur);
  EXPECT_EQ(counts.edgePoints, c.counts.edgePoints);
  EXPECT_EQ(counts.sharpEdges, c.counts.sharpEdges);
  EXPECT_EQ(counts.gradualEdges, c.counts.gradualEdges);
  EXPECT_EQ(counts.blurredEdges, c.counts.blurredEdges);
  EXPECT_EQ(sharp, c.sharpEdgeRatio);
  EXPECT_EQ(blur, c.blurExtent);
}

// Cases without any gradual edge expect a blur extent of 0.95 rather than a division by zero. The
// 7 x 7 frame is below the smallest region of 8 x 8 and gets those same defaults.
INSTANTIATE_TEST_SUITE_P(
    Frames, SharpnessAnalysisTest,
    ::testing::Values(AnalysisCase{"Column101", 320, 240, Column101, {42, 28, 0, 0}, 2.0f / 3.0f, 0.95f},
                      AnalysisCase{"Ramp", 320, 240, Ramp, {28, 0, 28, 28}, 0.0f, 1.0f},
                      AnalysisCase{"OnlyInLastColumns", 320, 240, Column310, {0, 0, 0, 0}, 0.0f, 0.95f},
                      AnalysisCase{"OnlyInLastRows", 320, 240, Row230, {0, 0, 0, 0}, 0.0f, 0.95f},
                      AnalysisCase{"Uniform", 320, 240, Uniform60, {0, 0, 0, 0}, 0.0f, 0.95f},
                      AnalysisCase{"UniformBlack", 240, 320, Uniform0, {0, 0, 0, 0}, 0.0f, 0.95f},
                      AnalysisCase{"TooSmallToScan", 7, 7, Column101, {0, 0, 0, 0}, 0.0f, 0.95f}),
    [](const ::testing::TestParamInfo<AnalysisCase>& info) { return std::string(info.param.name); });

// Reads the bands that the analysis leaves in the shared plane. Level 1 pairs 60 with 255: average
// 157, detail 60 - 157 = -97. Level 2 pairs 157 with 60: average 108, detail 49. Level 3 pairs 60
// with 108: average 84, detail -24. All rows are equal, so the other two bands are zero and the
// strengths are 97, 49 and 24.
TEST(SharpnessAnalysis, StrengthsAtTheColumn101Line) {
  const std::vector<uint8_t> gray = GrayPlane(320, 240, Column101);
  float sharp, blur;
  SharpnessAnalysis(gray.data(), 320, 240, &sharp, &blur);
  const WaveletBands bands{320, 240};
  // Column 101: level-1 band column 50, level-2 column 25, level-3 column 12.
  EXPECT_EQ(EdgeMagnitude(bands, 1, 10, 50), 97);
  EXPECT_EQ(EdgeMagnitude(bands, 2, 5, 25), 49);
  EXPECT_EQ(EdgeMagnitude(bands, 3, 2, 12), 24);
}

struct RegionCase {
  int width, height;
  SharpnessRegion region;
};

// Sides are cut down to multiples of 8 and the rest is split evenly: 100 x 61 gives 96 x 56 at (2,
// 2). The limit is 320 x 240 or, for upright frames such as 288 x 352, 240 x 320. A side under 8
// gives an empty region.
TEST(SharpnessRegion, LargestCentredRegionWithinTheLimits) {
  const RegionCase cases[] = {
      {320, 240, {0, 0, 320, 240}},   {240, 320, {0, 0, 240, 320}},    {176, 144, {0, 0, 176, 144}},
      {352, 288, {16, 24, 320, 240}}, {640, 480, {160, 120, 320, 240}}, {704, 576, {192, 168, 320, 240}},
      {1280, 720, {480, 240, 320, 240}}, {320, 320, {0, 40, 320, 240}}, {100, 61, {2, 2, 96, 56}},
      {8, 8, {0, 0, 8, 8}},           {7, 500, {0, 0, 0, 0}},          {4000, 9, {1840, 0, 320, 8}},
      {288, 352, {24, 16, 240, 320}},
  };
  for (const RegionCase& c : cases) {
    const SharpnessRegion r = ChooseSharpnessRegion(c.width, c.height);
    EXPECT_EQ(r.left, c.region.left) << c.width << "x" << c.height;
    EXPECT_EQ(r.top, c.region.top) << c.width << "x" << c.height;
    EXPECT_EQ(r.width, c.region.width) << c.width << "x" << c.height;
    EXPECT_EQ(r.height, c.region.height) << c.width << "x" << c.height;
    if (r.width > 0) {
      EXPECT_LE(r.width * r.height, kWaveletPlaneSize);
      // Remainders of non-negative sides cannot cancel out, so a zero sum means that both sides
      // are multiples of 8.
      EXPECT_EQ(r.width % 8 + r.height % 8, 0);
      EXPECT_LE(r.left + r.width, c.width);
      EXPECT_LE(r.top + r.height, c.height);
    }
  }
}

// A 640 x 480 frame is analysed on its centred 320 x 240 region: the result
// equals that of the region alone, whatever lies outside it.
TEST(SharpnessAnalysis, LargeFrameIsAnalysedOnItsCentredRegion) {
  // Noise fills everything outside the centred region, so reading even one pixel beyond it would
  // be likely to disturb the counts or the plane compared below.
  std::mt19937 random(3);
  const std::vector<uint8_t> large = GrayPlane(640, 480, [&](int x, int y) {
    const bool inside = x >= 160 && x < 480 && y >= 120 && y < 360;
    if (!inside) return static_cast<int>(random() & 0xFF);  // noise outside
    return Column101(x - 160, y - 120);
  });
  float sharp = -1.0f, blur = -1.0f;
  const SharpnessCounts counts = SharpnessAnalysis(large.data(), 640, 480, &sharp, &blur);
  EXPECT_EQ(counts.edgePoints, 42);
  EXPECT_EQ(counts.sharpEdges, 28);
  EXPECT_EQ(sharp, 2.0f / 3.0f);
  EXPECT_EQ(blur, 0.95f);
  const std::vector<uint8_t> region = GrayPlane(320, 240, Column101);
  HaarDecompose(region.data(), 320, 320, 240);
  // Copied before the next analysis, which overwrites the same global plane.
  const std::vector<int32_t> expected(WaveletPlane, WaveletPlane + kWaveletPlaneSize);
  // Repeated because decomposing the lone region replaced the plane that the first analysis had
  // left.
  SharpnessAnalysis(large.data(), 640, 480, &sharp, &blur);
  EXPECT_EQ(std::vector<int32_t>(WaveletPlane, WaveletPlane + kWaveletPlaneSize), expected);
}

}  // namespace
