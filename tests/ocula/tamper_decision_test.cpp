// Tamper decision: darkness and the blur rules.
#include <gtest/gtest.h>

#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "ocula/tamper/tamper_decision.h"
#include "support/tamper_fixture.h"

namespace {

using namespace ocula;
using tamper_test::GrayPlane;

struct RuleCase {
  float sharp;
  float blur;
  int32_t decision;
};

TEST(BlurRules, ThresholdsAndTheirPrecision) {
  const RuleCase cases[] = {
      {0.0f, 0.5f, 0},            // second rule needs more than 0.5
      {0.0f, 0.5000001f, 1},
      {0.5f, 47.0f / 50, 0},      // 47/50 in single precision is below 0.94
      {0.5f, 0.95f, 1},           // the default extent meets the first rule
      {0.55f, 0.95f, 0},          // single-precision 0.55 is not below itself
      {0.5499999f, 0.95f, 1},
      {0.0f, 0.94f, 1},           // 0.94f is below the double 0.94, but above 0.5
      {0.3f, 0.94f, 0},           // first rule fails on 0.94f, fifth on 0.3f
      {0.9f, 1.0f, 1},            // third rule
      {0.9f, 0.9999999f, 0},
      {0.1f, 0.6f, 0},            // float 0.1 is above the double 0.1
      {0.0999999f, 0.6f, 1},
      {0.19f, 0.71f, 1},          // fourth rule
      {0.2f, 0.71f, 0},           // float 0.2 is above the double 0.2
      {0.29f, 0.91f, 1},          // fifth rule
      {0.3f, 0.91f, 0},           // float 0.3 is above the double 0.3
      {0.31f, 0.91f, 0},
      {0.29f, 0.9f, 0},           // float 0.9 is below the double 0.9
      {2.0f / 3, 0.95f, 0},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(BlurRules(c.sharp, c.blur), c.decision) << c.sharp << " " << c.blur;
}

struct DecisionCase {
  const char* name;
  int level;  // uniform gray level, or -1 column 101, -2 a mean of 30 with edges, -3 the ramp
  int32_t decision;
  float blur;
};

std::ostream& operator<<(std::ostream& out, const DecisionCase& c) { return out << c.name; }

class TamperDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(TamperDecisionTest, DarknessThenBlur) {
  const DecisionCase& c = GetParam();
  std::vector<uint8_t> gray;
  if (c.level >= 0) {
    gray = GrayPlane(320, 240, [&](int, int) { return c.level; });
  } else if (c.level == -1) {
    gray = GrayPlane(320, 240, [](int x, int) { return x == 101 ? 255 : 60; });
  } else if (c.level == -3) {
    gray = GrayPlane(320, 240, [](int x, int) { return x < 100 ? 40 : x >= 110 ? 220 : 40 + (x - 100) * 180 / 10; });
  } else {
    // Level 29 with two sharp lines of 189: every row sums to 9600, a mean
    // of exactly 30.
    gray = GrayPlane(320, 240, [](int x, int) { return x == 101 || x == 201 ? 189 : 29; });
  }
  float blur = -1.0f;
  EXPECT_EQ(TamperDecision(gray.data(), 320, 240, &blur), c.decision);
  EXPECT_EQ(blur, c.blur);
}

INSTANTIATE_TEST_SUITE_P(Frames, TamperDecisionTest,
                         ::testing::Values(DecisionCase{"Uniform30", 30, 1, 0.95f},
                                           DecisionCase{"Uniform200", 200, 1, 0.95f},
                                           DecisionCase{"Uniform29IsDark", 29, 1, 0.95f},
                                           DecisionCase{"Column101", -1, 0, 0.95f},
                                           DecisionCase{"SharpMean30", -2, 0, 0.95f},
                                           DecisionCase{"Ramp", -3, 1, 1.0f}),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TamperDecision, MeanIsTruncated) {
  const uint8_t levels[] = {30, 30, 30, 29};  // 119 / 4 = 29
  EXPECT_EQ(MeanGrayLevel(levels, 4), 29);
  const uint8_t exact[] = {0, 60, 30, 30};
  EXPECT_EQ(MeanGrayLevel(exact, 4), 30);
  std::vector<uint8_t> large(1 << 20, 255);  // sums beyond 32 bits
  large.resize(large.size() * 20, 255);
  EXPECT_EQ(MeanGrayLevel(large.data(), large.size()), 255);
}

// A 640 x 480 frame is judged on its centred 320 x 240 region for blur and
// on the whole frame for darkness.
TEST(TamperDecision, LargeFrame) {
  const auto lineInCentre = [](int x, int) { return x == 160 + 101 ? 255 : 60; };
  const std::vector<uint8_t> sharp = GrayPlane(640, 480, lineInCentre);
  float blur = -1.0f;
  EXPECT_EQ(TamperDecision(sharp.data(), 640, 480, &blur), 0);
  EXPECT_EQ(blur, 0.95f);
  // Same centre, but the rest of the frame black: the whole-frame mean is dark.
  const std::vector<uint8_t> dark = GrayPlane(640, 480, [&](int x, int y) {
    return x >= 160 && x < 480 && y >= 120 && y < 360 ? lineInCentre(x, y) : 0;
  });
  EXPECT_EQ(TamperDecision(dark.data(), 640, 480, &blur), 1);
  // A sharp line outside the centre is not seen.
  const std::vector<uint8_t> outside = GrayPlane(640, 480, [](int x, int) { return x == 101 ? 255 : 60; });
  EXPECT_EQ(TamperDecision(outside.data(), 640, 480, &blur), 1);
}

TEST(TamperDecision, DarkFrameStillGetsItsBlurExtent) {
  // A dark frame with one sharp line: dark wins, the extent still comes.
  const std::vector<uint8_t> gray = GrayPlane(320, 240, [](int x, int) { return x == 101 ? 255 : 10; });
  float blur = -1.0f;
  EXPECT_EQ(TamperDecision(gray.data(), 320, 240, &blur), 1);
  EXPECT_EQ(blur, 0.95f);
}

}  // namespace
