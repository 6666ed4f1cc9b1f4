// When events start and end: tamper confirmation over N analyses in a row,
// and motion episodes with their quiet time, busiest frame and peak count.
#include <gtest/gtest.h>

#include <string>

#include "tools/ocula-watch/motion_episode.h"
#include "tools/ocula-watch/tamper_confirm.h"

namespace ocula_watch {
namespace {

// Analyses as letters: 'd' dark, 'b' blurred, '.' clear. The changes as
// letters: 'S' started, 'E' ended, 'C' changed (ended and started), '.' none.
std::string Confirmed(int n, const std::string& analyses, std::string* reasons = nullptr) {
  TamperConfirm confirm(n);
  std::string changes;
  for (char a : analyses) {
    bool tampered = a != '.';
    TamperChange c = confirm.Feed(tampered, a == 'd' ? "dark" : a == 'b' ? "blurred" : "");
    changes += c.ended && c.started ? 'C' : c.started ? 'S' : c.ended ? 'E' : '.';
    if (reasons && c.ended) *reasons += "-" + c.endedReason + " ";
    if (reasons && c.started) *reasons += "+" + confirm.reason() + " ";
  }
  return changes;
}

TEST(TamperConfirm, NeedsNAnalysesInARowEachWay) {
  struct Case {
    int n;
    const char* analyses;
    const char* changes;
  } cases[] = {
      {1, "..dd..d.", "..S.E.SE"},
      {2, "..dd..d.", "...S.E.."},
      {3, "d.dd.ddd...", ".......S..E"},
      {3, "ddd..d...", "..S.....E"},  // a clear analysis between clear ones restarts nothing
      {2, "dbd..", ".S..E"},          // dark and blurred both count toward a start
      {0, "d.", "SE"},                // below 1 means 1
      {1, "bbdd.", "S.C.E"},          // another reason: the tamper ends and one of it starts
      {2, "bbdbdd..", ".S...C.E"},    // ... after N analyses in a row with it
      {2, "bb.b.bdd", ".S.....C"},    // single clear ones end nothing
  };
  for (const auto& c : cases) EXPECT_EQ(Confirmed(c.n, c.analyses), c.changes) << c.n << " " << c.analyses;
}

TEST(TamperConfirm, ReasonIsTheConfirmingAnalysisAndStaysForTheEnd) {
  std::string reasons;
  EXPECT_EQ(Confirmed(2, "db..", &reasons), ".S.E");
  EXPECT_EQ(reasons, "+blurred -blurred ");
  reasons.clear();
  EXPECT_EQ(Confirmed(1, "bd.", &reasons), "SCE");
  EXPECT_EQ(reasons, "+blurred -blurred +dark -dark ");
}

MotionFrame At(double t, int pixels, int objects) {
  MotionFrame f;
  f.t = t;
  f.frame = static_cast<long>(t * 25);
  f.pixels = pixels;
  for (int i = 0; i < objects; ++i) f.boxes.push_back({i * 10, 0, 5, 5});
  return f;
}

TEST(MotionEpisode, EndsAfterTheQuietTimeWithItsBusiestFrame) {
  MotionEpisode m(1.0);
  using C = MotionEpisode::Change;
  EXPECT_EQ(m.Feed(At(0.0, 0, 0)), C::None);
  EXPECT_EQ(m.Feed(At(0.5, 400, 1)), C::Started);
  EXPECT_EQ(m.Feed(At(0.6, 900, 2)), C::None);
  EXPECT_EQ(m.Feed(At(0.7, 500, 3)), C::None);
  EXPECT_EQ(m.Feed(At(1.2, 0, 0)), C::None);
  EXPECT_EQ(m.Feed(At(1.5, 300, 1)), C::None);  // within the quiet time: the same episode
  EXPECT_EQ(m.Feed(At(2.4, 0, 0)), C::None);
  EXPECT_TRUE(m.active());
  EXPECT_EQ(m.Feed(At(2.5, 0, 0)), C::Ended);
  EXPECT_FALSE(m.active());
  EXPECT_DOUBLE_EQ(m.first().t, 0.5);
  EXPECT_DOUBLE_EQ(m.lastMotion(), 1.5);
  EXPECT_DOUBLE_EQ(m.busiest().t, 0.6);
  EXPECT_EQ(m.busiest().boxes.size(), 2u);
  EXPECT_EQ(m.peakObjects(), 3u);  // from another frame than the busiest

  // The next episode starts afresh.
  EXPECT_EQ(m.Feed(At(3.0, 100, 1)), C::Started);
  EXPECT_EQ(m.peakObjects(), 1u);
  EXPECT_DOUBLE_EQ(m.busiest().t, 3.0);
  EXPECT_EQ(m.Finish(), C::Ended);
  EXPECT_EQ(m.Finish(), C::None);
}

}  // namespace
}  // namespace ocula_watch
