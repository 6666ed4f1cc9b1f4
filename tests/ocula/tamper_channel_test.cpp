// Channel table, pacing and the frame intake of the tamper exports.
#include <gtest/gtest.h>

#include <ostream>
#include <climits>
#include <string>
#include <vector>

#include "ocula.h"
#include "ocula/tamper/channel_table.h"
#include "support/tamper_fixture.h"

namespace {

using ocula::TamperChannelTable;
using tamper_test::TamperHarness;
using tamper_test::UniformFrame;

// One step of a sequence of Init and End calls on channel 3.
struct ChannelStep {
  char call;  // 'I' = Init(3, width, height), 'E' = End(3)
  int32_t width;
  int32_t height;
  int32_t expected;
  int32_t openWidth;  // width recorded afterwards (0 = closed)
};

// Steps run in order on one channel, so each expectation depends on the calls before it.
struct ChannelSequence {
  const char* name;
  std::vector<ChannelStep> steps;
};

std::ostream& operator<<(std::ostream& out, const ChannelSequence& c) { return out << c.name; }

class ChannelSequenceTest : public ::testing::TestWithParam<ChannelSequence> {};

// Checks after every call that width, use mark and gray buffer agree: all set while the channel is
// open, all cleared once it is closed. A refused call must leave them as they were.
TEST_P(ChannelSequenceTest, ResultsAndStateFollowEachCall) {
  TamperHarness harness;
  for (const ChannelStep& step : GetParam().steps) {
    const int32_t result = step.call == 'I' ? Vidan_TamperDetectInit(3, step.width, step.height) : Vidan_TamperDetectEnd(3);
    EXPECT_EQ(result, step.expected) << step.call << " " << step.width << "x" << step.height;
    EXPECT_EQ(TamperChannelTable[3].width, step.openWidth);
    EXPECT_EQ(TamperChannelTable[3].inUse, step.openWidth != 0 ? 1 : 0);
    EXPECT_EQ(TamperChannelTable[3].grayFrame != nullptr, step.openWidth != 0);
  }
  // Some sequences end with the channel open, and the table outlives the test. On a closed channel
  // this call just returns -2, which is ignored here.
  Vidan_TamperDetectEnd(3);
}

// Size is judged before the open state: a bad size on an open channel returns -1, not the -2 of a
// second Init. The overflow cases have products beyond 32 signed bits: 65536 x 65536 would wrap to
// 0, and 46341 x 46341 = 2147488281 is just past 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Orders, ChannelSequenceTest,
    ::testing::Values(
        ChannelSequence{"OpenClose", {{'I', 320, 240, 1, 320}, {'E', 0, 0, 1, 0}}},
        ChannelSequence{"EndWhenClosed", {{'E', 0, 0, -2, 0}}},
        ChannelSequence{"EndTwice", {{'I', 320, 240, 1, 320}, {'E', 0, 0, 1, 0}, {'E', 0, 0, -2, 0}}},
        ChannelSequence{"OpenTwiceKeepsFirstSize", {{'I', 320, 240, 1, 320}, {'I', 640, 480, -2, 320}}},
        ChannelSequence{"BadSizeComesFirst",
                        {{'I', 0, 240, -1, 0}, {'I', 320, -1, -1, 0}, {'I', 320, 240, 1, 320},
                         {'I', 0, 240, -1, 320}, {'I', 320, -1, -1, 320}}},
        ChannelSequence{"OverflowingSize",
                        {{'I', 65536, 65536, -1, 0}, {'I', INT32_MAX, 2, -1, 0}, {'I', 46341, 46341, -1, 0}}},
        ChannelSequence{"ReopenWithOtherSize", {{'I', 320, 240, 1, 320}, {'E', 0, 0, 1, 0}, {'I', 176, 144, 1, 176}}}),
    [](const ::testing::TestParamInfo<ChannelSequence>& info) { return std::string(info.param.name); });

// Valid numbers run from 0 to 64. Outside them Init answers as for a bad size, End as for a closed
// channel, and a frame gives 0.
TEST(TamperChannel, NumbersOutsideTheTableAreRefused) {
  TamperHarness harness;
  const std::vector<uint8_t> frame = UniformFrame(16, 16, 100, 100, 100);
  float ratio = -1.0f, blur = -1.0f;
  for (int32_t channel : {-1, 65, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(Vidan_TamperDetectInit(channel, 16, 16), -1) << channel;
    EXPECT_EQ(Vidan_TamperDetectEnd(channel), -2) << channel;
    // Lets far more than the interval pass, so that pacing cannot be the reason for the 0.
    harness.Advance(5000);
    EXPECT_EQ(Vidan_TamperDetect(channel, frame.data(), &ratio, &blur, 0), 0) << channel;
  }
  EXPECT_EQ(ratio, -1.0f);
  EXPECT_EQ(blur, -1.0f);
  EXPECT_TRUE(harness.lines().empty());
  // Both ends of the table are real channels.
  for (int32_t channel : {0, 64}) {
    EXPECT_EQ(Vidan_TamperDetectInit(channel, 16, 16), 1);
    EXPECT_EQ(Vidan_TamperDetectEnd(channel), 1);
  }
}

TEST(TamperChannel, InitStampsTheTickAndSecondInitKeepsIt) {
  TamperHarness harness;
  harness.SetTick(5000);
  ASSERT_EQ(Vidan_TamperDetectInit(7, 32, 16), 1);
  // Kept to compare addresses later: the refused second Init must neither replace the buffer nor
  // restamp the channel, or frames of the first size would meet a buffer made for another.
  const uint8_t* buffer = TamperChannelTable[7].grayFrame.get();
  EXPECT_EQ(TamperChannelTable[7].lastAnalysisTick, 5000u);
  EXPECT_EQ(TamperChannelTable[7].sceneCheckCount, 0);
  harness.SetTick(9000);
  EXPECT_EQ(Vidan_TamperDetectInit(7, 64, 64), -2);
  EXPECT_EQ(TamperChannelTable[7].lastAnalysisTick, 5000u);
  EXPECT_EQ(TamperChannelTable[7].grayFrame.get(), buffer);
  EXPECT_EQ(TamperChannelTable[7].height, 16);
  Vidan_TamperDetectEnd(7);
}

// Pacing: (ms after the stamp, analysed?)
struct PacingCase {
  const char* name;
  // Values close to the top of the 32-bit range make the tick wrap before the interval is over.
  uint32_t openTick;
  uint32_t offsetMs;
  bool analysed;
};

std::ostream& operator<<(std::ostream& out, const PacingCase& c) { return out << c.name; }

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

// Ties all signs of an analysis together: the dark frame's result 1, a written blur value, one
// debug line and a new stamp. A frame that comes too early shows none of them, and the stamp stays
// at the opening tick.
TEST_P(PacingTest, AnalysesOnlyAfterTheInterval) {
  const PacingCase& c = GetParam();
  TamperHarness harness;
  harness.SetTick(c.openTick);
  ASSERT_EQ(Vidan_TamperDetectInit(1, 16, 16), 1);
  const std::vector<uint8_t> frame = UniformFrame(16, 16, 10, 10, 10);  // dark: decision 1
  // Wraps like the library's tick: 0xFFFFFE00 + 1000 gives 488, and the unsigned difference 488 -
  // 0xFFFFFE00 is 1000 again.
  harness.SetTick(c.openTick + c.offsetMs);
  float blur = -1.0f;
  EXPECT_EQ(Vidan_TamperDetect(1, frame.data(), nullptr, &blur, 0), c.analysed ? 1 : 0);
  EXPECT_EQ(blur, c.analysed ? 0.95f : -1.0f);
  EXPECT_EQ(harness.lines().size(), c.analysed ? 1u : 0u);
  EXPECT_EQ(TamperChannelTable[1].lastAnalysisTick, c.analysed ? c.openTick + c.offsetMs : c.openTick);
  Vidan_TamperDetectEnd(1);
}

// An elapsed time of exactly 1000 ms is enough and 999 is not, with or without a wrap between the
// two ticks.
INSTANTIATE_TEST_SUITE_P(Intervals, PacingTest,
                         ::testing::Values(PacingCase{"At999", 1000, 999, false}, PacingCase{"At1000", 1000, 1000, true},
                                           PacingCase{"Immediately", 1000, 0, false},
                                           PacingCase{"AcrossWrap999", 0xFFFFFE00u, 999, false},
                                           PacingCase{"AcrossWrap1000", 0xFFFFFE00u, 1000, true},
                                           PacingCase{"LongAfter", 0, 3000000, true}),
                         [](const ::testing::TestParamInfo<PacingCase>& info) { return std::string(info.param.name); });

// The dark frame returns 1 whenever it is analysed, so a nonzero result marks the tick. 1000 is a
// multiple of 40, hence a frame falls exactly on each limit; frames skipped in between do not push
// the next analysis back.
TEST(TamperChannel, EachAnalysisRestartsTheIntervalFromItsEnd) {
  TamperHarness harness;
  harness.SetTick(0);
  ASSERT_EQ(Vidan_TamperDetectInit(2, 16, 16), 1);
  const std::vector<uint8_t> frame = UniformFrame(16, 16, 10, 10, 10);
  float blur = 0.0f;
  std::vector<uint32_t> analysedAt;
  // Frames every 40 ms for 5 s.
  for (uint32_t t = 0; t <= 5000; t += 40) {
    harness.SetTick(t);
    if (Vidan_TamperDetect(2, frame.data(), nullptr, &blur, 0) != 0) analysedAt.push_back(t);
  }
  EXPECT_EQ(analysedAt, (std::vector<uint32_t>{1000, 2000, 3000, 4000, 5000}));
  Vidan_TamperDetectEnd(2);
}

// Ten seconds pass between Init and the null frames, so only the missing frame can explain the 0.
// The stamp stays at 50000: a null frame does not use up the interval.
TEST(TamperChannel, ClosedChannelAndNullFrameChangeNothing) {
  TamperHarness harness;
  float ratio = -1.0f, blur = -1.0f;
  const std::vector<uint8_t> frame = UniformFrame(16, 16, 10, 10, 10);
  harness.SetTick(50000);
  EXPECT_EQ(Vidan_TamperDetect(4, frame.data(), &ratio, &blur, 0), 0);
  ASSERT_EQ(Vidan_TamperDetectInit(4, 16, 16), 1);
  harness.SetTick(60000);
  EXPECT_EQ(Vidan_TamperDetect(4, nullptr, &ratio, &blur, 0), 0);
  EXPECT_EQ(Vidan_TamperDetect(4, nullptr, nullptr, nullptr, 1), 0);
  EXPECT_EQ(TamperChannelTable[4].lastAnalysisTick, 50000u);
  EXPECT_EQ(TamperChannelTable[4].sceneCheckCount, 0);
  EXPECT_EQ(ratio, -1.0f);
  EXPECT_EQ(blur, -1.0f);
  EXPECT_TRUE(harness.lines().empty());
  Vidan_TamperDetectEnd(4);
}

// With nowhere to put a ratio or blur value the result is 0, yet the frame is still converted,
// logged and stamped, and the scene count does not move. Pure green becomes 255 x 0.587 = 149.685,
// truncated to 149, in the first and the last of the 256 pixels.
TEST(TamperChannel, BothPointersNullConvertsAndRestartsPacing) {
  TamperHarness harness;
  harness.SetTick(0);
  ASSERT_EQ(Vidan_TamperDetectInit(5, 16, 16), 1);
  const std::vector<uint8_t> frame = UniformFrame(16, 16, 0, 255, 0);
  harness.SetTick(1500);
  EXPECT_EQ(Vidan_TamperDetect(5, frame.data(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(harness.lines(), (std::vector<std::string>{"SceneDetection: 0, 0\n"}));
  EXPECT_EQ(TamperChannelTable[5].grayFrame[0], 149);
  EXPECT_EQ(TamperChannelTable[5].grayFrame[255], 149);
  EXPECT_EQ(TamperChannelTable[5].lastAnalysisTick, 1500u);
  EXPECT_EQ(TamperChannelTable[5].sceneCheckCount, 0);
  Vidan_TamperDetectEnd(5);
}

// End followed by Init must drop the count of 3, or the next frame would continue the old cadence.
// The new stamp is 3000, so a frame at 3999 is still too early and is not counted.
TEST(TamperChannel, ReopeningRestartsCadenceAndPacing) {
  TamperHarness harness;
  harness.SetTick(0);
  ASSERT_EQ(Vidan_TamperDetectInit(6, 16, 16), 1);
  const std::vector<uint8_t> frame = UniformFrame(16, 16, 100, 100, 100);
  float ratio = 0.0f;
  for (int i = 1; i <= 3; ++i) {
    harness.SetTick(1000u * i);
    Vidan_TamperDetect(6, frame.data(), &ratio, nullptr, 0);
  }
  EXPECT_EQ(TamperChannelTable[6].sceneCheckCount, 3);
  ASSERT_EQ(Vidan_TamperDetectEnd(6), 1);
  ASSERT_EQ(Vidan_TamperDetectInit(6, 16, 16), 1);
  EXPECT_EQ(TamperChannelTable[6].sceneCheckCount, 0);
  harness.Advance(999);
  EXPECT_EQ(Vidan_TamperDetect(6, frame.data(), &ratio, nullptr, 0), 0);
  EXPECT_EQ(TamperChannelTable[6].sceneCheckCount, 0);
  Vidan_TamperDetectEnd(6);
}

// Results over frames that exercise each bit: dark frames give the decision,
// a switch to black after a bright reference the scene flag.
TEST(TamperChannel, ResultCombinesSceneFlagAndDecision) {
  TamperHarness harness;
  harness.SetTick(0);
  ASSERT_EQ(Vidan_TamperDetectInit(8, 32, 32), 1);
  const std::vector<uint8_t> bright = UniformFrame(32, 32, 200, 200, 200);
  const std::vector<uint8_t> black = UniformFrame(32, 32, 0, 0, 0);
  // The ratio pointer goes with every offer, so the scene cadence moves each time; withBlur
  // decides whether the blur and darkness decision is asked for. The result is the sum of the two
  // parts, 16 for a scene change and 1 for the decision, hence 17 in the seventh offer.
  struct Offer {
    const std::vector<uint8_t>* frame;
    bool withBlur;
    int32_t expected;
  } offers[] = {
      {&bright, false, 0},   // 1st: clears
      {&bright, true, 1},    // 2nd: reference; uniform bright: no edges, blurred
      {&black, false, 16},   // 3rd: compares, ratio 1
      {&black, true, 1},     // 4th: reference; too dark
      {&bright, true, 1},    // 5th: all-black reference, no ratio; blurred
      {&bright, false, 0},   // 6th: reference
      {&black, true, 17},    // 7th: compares, ratio 1; too dark
  };
  float ratio = -1.0f, blur = 0.0f;
  uint32_t tick = 0;
  for (const Offer& offer : offers) {
    // The full interval, so that no offer is skipped and the cadence stays in step with the table
    // above.
    tick += 1000;
    harness.SetTick(tick);
    EXPECT_EQ(Vidan_TamperDetect(8, offer.frame->data(), &ratio, offer.withBlur ? &blur : nullptr, 0), offer.expected)
        << "at " << tick;
  }
  EXPECT_EQ(ratio, 1.0f);
  Vidan_TamperDetectEnd(8);
}

// Covers the two null arguments in turn. Without a handler the analysis still runs, as the new
// stamp shows, and only its line is lost.
TEST(TamperChannel, NullHandlerDropsLinesAndNullSourceRestoresTheClock) {
  TamperHarness harness;
  harness.SetTick(0);
  ASSERT_EQ(Vidan_TamperDetectInit(11, 8, 8), 1);
  const std::vector<uint8_t> frame = UniformFrame(8, 8, 10, 10, 10);
  ASSERT_EQ(Vidan_SetDebugHandler(nullptr, nullptr), 1);
  harness.SetTick(1000);
  EXPECT_EQ(Vidan_TamperDetect(11, frame.data(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(TamperChannelTable[11].lastAnalysisTick, 1000u);  // analysed ...
  EXPECT_TRUE(harness.lines().empty());                        // ... without a line
  // The default clock: a channel opened now is paced out for a second.
  ASSERT_EQ(Vidan_SetTickSource(nullptr, nullptr), 1);
  // The harness lives on but is no longer asked: an unchanged read count proves that the ticks now
  // come from somewhere else.
  const unsigned readsBefore = harness.tickReads();
  ASSERT_EQ(Vidan_TamperDetectEnd(11), 1);
  // Reopened so that the stamp comes from the default clock. The old one, 1000, was a harness tick
  // and could not be compared with the new time.
  ASSERT_EQ(Vidan_TamperDetectInit(11, 8, 8), 1);
  float blur = -1.0f;
  // Refused as too early, provided less than a second passes between Init and this call.
  EXPECT_EQ(Vidan_TamperDetect(11, frame.data(), nullptr, &blur, 0), 0);
  EXPECT_EQ(blur, -1.0f);
  EXPECT_EQ(harness.tickReads(), readsBefore);
  Vidan_TamperDetectEnd(11);
}

// The last argument 2 selects two-byte pixels, where the other tests pass three-byte frames with
// 0. Bytes E0 07 read as 0x07E0, all six green bits. Full fields must widen to 255: red gives 255
// x 0.299 = 76 after truncation, whereas 248 would give 74; blue gives 255 x 0.114 = 29.
TEST(TamperChannel, TwoBytePixelsAreConvertedAsRgb565) {
  TamperHarness harness;
  harness.SetTick(0);
  ASSERT_EQ(Vidan_TamperDetectInit(9, 4, 1), 1);
  // Little-endian values: white, pure green, pure red, pure blue.
  const uint8_t frame[] = {0xFF, 0xFF, 0xE0, 0x07, 0x00, 0xF8, 0x1F, 0x00};
  harness.SetTick(1000);
  // No ratio or blur is asked for, since conversion into the gray buffer happens without them.
  Vidan_TamperDetect(9, frame, nullptr, nullptr, 2);
  const uint8_t* gray = TamperChannelTable[9].grayFrame.get();
  EXPECT_EQ(gray[0], 255);
  EXPECT_EQ(gray[1], 149);
  EXPECT_EQ(gray[2], 76);
  EXPECT_EQ(gray[3], 29);
  Vidan_TamperDetectEnd(9);
}

}  // namespace
