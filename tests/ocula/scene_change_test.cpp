// Scene-change check: cadence, ratio and its edge cases.
#include <gtest/gtest.h>

#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "ocula.h"
#include "ocula/tamper/scene_change.h"
#include "support/tamper_fixture.h"

namespace {

using ocula::SceneChangeCheck;
using tamper_test::TamperHarness;

// Owns the state SceneChangeCheck carries from call to call: two frame buffers and the call count.
// The buffers start at 0x5A and 0xA5 rather than zero, so a test can tell that the first call
// really clears them.
struct SceneChannel {
  int width, height;
  std::vector<uint8_t> reference, current;
  int32_t count = 0;
  SceneChannel(int w, int h) : width(w), height(h), reference(w * h, 0x5A), current(w * h, 0xA5) {}

  uint8_t Check(const std::vector<uint8_t>& gray, float* ratio) {
    // Starts at a value no test expects, so a check that left the flag unwritten would fail the
    // comparison with 0 or 1.
    uint8_t flag = 0xFF;
    SceneChangeCheck(gray.data(), width, height, ratio, &flag, reference.data(), current.data(), &count);
    return flag;
  }
};

TEST(SceneChange, CadenceClearsThenAlternatesReferenceAndComparison) {
  TamperHarness harness;
  SceneChannel channel(8, 4);
  const std::vector<uint8_t> a(32, 100), b(32, 10);
  // A sum of absolute differences over a sum of levels cannot be negative, so -1 still standing
  // after a call means that no ratio was written.
  float ratio = -1.0f;

  EXPECT_EQ(channel.Check(a, &ratio), 0);  // 1st: clears both buffers
  EXPECT_EQ(channel.count, 1);
  EXPECT_EQ(channel.reference, std::vector<uint8_t>(32, 0));
  EXPECT_EQ(channel.current, std::vector<uint8_t>(32, 0));
  EXPECT_EQ(ratio, -1.0f);

  EXPECT_EQ(channel.Check(a, &ratio), 0);  // 2nd: reference
  EXPECT_EQ(channel.reference, a);
  EXPECT_EQ(ratio, -1.0f);
  EXPECT_TRUE(harness.lines().empty());

  EXPECT_EQ(channel.Check(a, &ratio), 0);  // 3rd: identical, ratio 0
  EXPECT_EQ(ratio, 0.0f);
  EXPECT_EQ(channel.current, a);
  EXPECT_EQ(harness.lines(), (std::vector<std::string>{"dbt:0.000000\n"}));

  // Against the old reference this frame would give 90 / 100 = 0.9 and raise the flag. As an even
  // call it only replaces the reference, so the ratio keeps the 0 of the third call.
  EXPECT_EQ(channel.Check(b, &ratio), 0);  // 4th: the change lands in a reference
  EXPECT_EQ(channel.reference, b);
  EXPECT_EQ(ratio, 0.0f);

  EXPECT_EQ(channel.Check(b, &ratio), 0);  // 5th: same view as the 4th: not reported
  EXPECT_EQ(channel.count, 5);
  EXPECT_EQ(harness.lines().size(), 2u);
  EXPECT_EQ(harness.lines()[1], "dbt:0.000000\n");
}

struct RatioCase {
  const char* name;
  uint8_t referenceLevel;  // 5 x 20 pixels
  uint8_t currentLevel;
  int changedPixels;       // pixels of the current frame at currentLevel, the rest at referenceLevel
  uint8_t flag;
  float ratio;
  const char* line;
};

std::ostream& operator<<(std::ostream& out, const RatioCase& c) { return out << c.name; }

class SceneRatioTest : public ::testing::TestWithParam<RatioCase> {};

// The first call clears, the second stores the reference and the third compares, so just the third
// call's flag, ratio and line are judged.
TEST_P(SceneRatioTest, RatioAndFlag) {
  const RatioCase& c = GetParam();
  TamperHarness harness;
  SceneChannel channel(20, 5);
  std::vector<uint8_t> reference(100, c.referenceLevel), current(100, c.referenceLevel);
  // One pixel raised from 5 to 105 adds 100 to the difference sum, while the reference sum is 100
  // x 5 = 500: ratio 0.2.
  for (int i = 0; i < c.changedPixels; ++i) current[i] = c.currentLevel;
  float ratio = -1.0f;
  channel.Check(reference, &ratio);
  channel.Check(reference, &ratio);
  harness.ClearLines();
  EXPECT_EQ(channel.Check(current, &ratio), c.flag);
  EXPECT_EQ(ratio, c.ratio);
  EXPECT_EQ(channel.count, 3);
  if (c.line) {
    EXPECT_EQ(harness.lines(), (std::vector<std::string>{c.line}));
  } else {
    EXPECT_TRUE(harness.lines().empty());
  }
}

// The flag is set at 0.2 and not at 0.198, so the limit itself counts as a change. The ratio is
// not capped at 1: (250 - 10) / 10 = 24. A reference sum of zero allows no division, so ratio,
// flag and log stay quiet.
INSTANTIATE_TEST_SUITE_P(
    Ratios, SceneRatioTest,
    ::testing::Values(
        // difference sum 100 against reference sum 500: exactly one fifth
        RatioCase{"ExactlyOneFifth", 5, 105, 1, 1, 0.2f, "dbt:0.200000\n"},
        RatioCase{"JustBelowOneFifth", 5, 104, 1, 0, 99.0f / 500, "dbt:0.198000\n"},
        RatioCase{"WentBlack", 50, 0, 100, 1, 1.0f, "dbt:1.000000\n"},
        RatioCase{"BrighterThanReference", 10, 250, 100, 1, 24.0f, "dbt:24.000000\n"},
        RatioCase{"AllBlackReference", 0, 200, 100, 0, -1.0f, nullptr}),
    [](const ::testing::TestParamInfo<RatioCase>& info) { return std::string(info.param.name); });

// If the third call did not count, the fourth would compare instead of storing gray, and the fifth
// would not give |40 - 80| / 80 = 0.5.
TEST(SceneChange, AllBlackReferenceStillAdvancesTheCount) {
  TamperHarness harness;
  SceneChannel channel(4, 4);
  const std::vector<uint8_t> black(16, 0), gray(16, 80), dark(16, 40);
  float ratio = -1.0f;
  channel.Check(black, &ratio);
  channel.Check(black, &ratio);
  EXPECT_EQ(channel.Check(gray, &ratio), 0);  // no ratio against black
  EXPECT_EQ(ratio, -1.0f);
  channel.Check(gray, &ratio);                // 4th: new reference
  EXPECT_EQ(channel.reference, gray);
  EXPECT_EQ(channel.Check(dark, &ratio), 1);  // 5th: ratio 0.5
  EXPECT_EQ(ratio, 0.5f);
}

// Just the offers with a ratio pointer count: clear, reference, compare. If the others counted
// too, the last offer would be the fifth call, black against a black reference, and would return 0
// instead of 16.
TEST(SceneChange, ExportAdvancesCadenceOnlyWithSceneRatio) {
  TamperHarness harness;
  harness.SetTick(0);
  ASSERT_EQ(Vidan_TamperDetectInit(10, 8, 8), 1);
  const std::vector<uint8_t> bright = tamper_test::UniformFrame(8, 8, 200, 200, 200);
  const std::vector<uint8_t> black = tamper_test::UniformFrame(8, 8, 0, 0, 0);
  float ratio = -1.0f;
  const struct {
    const std::vector<uint8_t>* frame;
    bool withRatio;
    int32_t expected;
  } offers[] = {{&bright, true, 0}, {&bright, false, 0}, {&bright, true, 0}, {&black, false, 0}, {&black, true, 16}};
  uint32_t tick = 0;
  for (const auto& offer : offers) {
    // Steps of a full second get each offer past the channel's pacing, so a result of 0 is not a
    // skipped frame.
    tick += 1000;
    harness.SetTick(tick);
    EXPECT_EQ(Vidan_TamperDetect(10, offer.frame->data(), offer.withRatio ? &ratio : nullptr, nullptr, 0),
              offer.expected);
  }
  EXPECT_EQ(ratio, 1.0f);
  Vidan_TamperDetectEnd(10);
}

}  // namespace
