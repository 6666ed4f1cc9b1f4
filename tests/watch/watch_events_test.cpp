// The events' lines: JSON that a real parser (Python's) reads, with the
// members of each kind; texts escaped; times in ISO 8601.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "e2e/support/process.h"
#include "tools/ocula-watch/json_text.h"
#include "tools/ocula-watch/wall_clock.h"
#include "tools/ocula-watch/watch_events.h"

namespace ocula_watch {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Runs Python's json module over the lines and prints, per line, the sorted
// member names, or "BAD <error>".
std::string Parsed(const std::vector<std::string>& lines) {
  e2e::TempDir dir;
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  e2e::RunResult r = e2e::Execute(
      {"/usr/bin/python3", "-c",
       "import json,sys\n"
       "for line in sys.stdin.read().splitlines():\n"
       "  try:\n"
       "    o = json.loads(line)\n"
       "    print(' '.join(sorted(o.keys())))\n"
       "  except Exception as e:\n"
       "    print('BAD', e)\n"},
      std::chrono::seconds(30), {}, text);
  return r.out;
}

// A member's value as Python prints it back in JSON.
std::string Value(const std::string& line, const std::string& path) {
  e2e::RunResult r = e2e::Execute(
      {"/usr/bin/python3", "-c", "import json,sys\no = json.loads(sys.stdin.read())\nprint(json.dumps(eval('o' + sys.argv[1])))",
       path},
      std::chrono::seconds(30), {}, line);
  return r.out.empty() ? "" : r.out.substr(0, r.out.size() - 1);
}

EventStamp At(double t, long frame) {
  EventStamp s;
  s.camera = "gate";
  s.t = t;
  s.frame = frame;
  s.wall = system_clock::time_point(milliseconds(1798097405123));  // 2026-12-24T07:30:05.123Z
  return s;
}

TEST(WatchEvents, EveryKindParsesWithItsMembers) {
  MotionEpisode episode(1.0);
  MotionFrame first{2.0, 50, 400, {{10, 20, 30, 40}}};
  MotionFrame busiest{2.5, 62, 900, {{1, 2, 3, 4}, {100, 110, 20, 25}}};
  MotionFrame quiet{4.0, 100, 0, {}};
  ASSERT_EQ(episode.Feed(first), MotionEpisode::Change::Started);
  ASSERT_EQ(episode.Feed(busiest), MotionEpisode::Change::None);
  ASSERT_EQ(episode.Feed(quiet), MotionEpisode::Change::Ended);

  std::vector<std::string> lines = {
      MotionStartEvent(At(2.0, 50), first).json,
      MotionEndEvent(At(2.5, 100), episode).json,
      TamperStartEvent(At(5, 125), "dark", 1.0, 3).json,
      TamperEndEvent(At(7, 175), "dark", 5).json,
      SceneChangeEvent(At(5, 125), 1.25).json,
      StreamLostEvent(At(9, 200), "no video for 5.0 s").json,
      StreamBackEvent(At(9.04, 201), 640, 480, 25, 12.3).json,
      StreamBackEvent(At(9.04, 201), 640, 480, 0, 12.3).json,
      StreamEndEvent(At(10, 250), 251).json,
  };
  const char* common = "camera event t time";
  std::string expected;
  const char* own[] = {"boxes frame objects",
                       "busiest duration frame peakObjects start",
                       "blurExtent meanGray reason",
                       "duration reason start",
                       "sceneRatio",
                       "reason",
                       "down fps height width",
                       "down fps height width",
                       "frames"};
  for (const char* o : own) {
    // Sorted together: the member names of both sets.
    std::vector<std::string> names;
    for (const char* set : {common, o}) {
      std::string s = set;
      size_t at = 0;
      while (at < s.size()) {
        size_t sp = s.find(' ', at);
        names.push_back(s.substr(at, sp == std::string::npos ? std::string::npos : sp - at));
        at = sp == std::string::npos ? s.size() : sp + 1;
      }
    }
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size(); ++i) expected += (i ? " " : "") + names[i];
    expected += "\n";
  }
  EXPECT_EQ(Parsed(lines), expected);

  EXPECT_EQ(Value(lines[0], "['time']"), "\"2026-12-24T07:30:05.123Z\"");
  EXPECT_EQ(Value(lines[0], "['boxes']"), "[[10, 20, 30, 40]]");
  EXPECT_EQ(Value(lines[1], "['busiest']"),
            "{\"t\": 2.5, \"frame\": 62, \"objects\": 2, \"pixels\": 900, \"boxes\": [[1, 2, 3, 4], [100, 110, 20, 25]]}");
  EXPECT_EQ(Value(lines[1], "['peakObjects']"), "2");
  EXPECT_EQ(Value(lines[1], "['duration']"), "0.5");
  EXPECT_EQ(Value(lines[3], "['duration']"), "2.0");
  EXPECT_EQ(Value(lines[6], "['fps']"), "25.0");
  EXPECT_EQ(Value(lines[7], "['fps']"), "null");
  EXPECT_EQ(Value(lines[0], "['event']"), "\"motion_start\"");
}

TEST(WatchEvents, RunLineDescribesTheInputsWithoutPasswords) {
  RunDescription run;
  run.version = "0.1.0";
  run.tamperConfirm = 3;
  run.cameras.push_back({"gate", "rtsp://admin:secret@10.0.0.5/s", true, 0, 0, 0, true, true});
  run.cameras.push_back({"yard", "/videos/yard.mp4", false, 1280, 720, 29.97, true, false});
  std::string line = RunLine(run);
  EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  EXPECT_EQ(Parsed({line}), "cameras event motion stallTimeout tamper tamperConfirm time version\n");
  EXPECT_EQ(Value(line, "['event']"), "\"run\"");
  EXPECT_EQ(Value(line, "['cameras'][0]"),
            "{\"camera\": \"gate\", \"input\": \"rtsp://admin:***@10.0.0.5/s\", \"live\": true, \"width\": null, "
            "\"height\": null, \"fps\": null, \"motion\": true, \"tamper\": true}");
  EXPECT_EQ(Value(line, "['cameras'][1]['fps']"), "29.97");
  EXPECT_EQ(Value(line, "['cameras'][1]['tamper']"), "false");
  EXPECT_EQ(Value(line, "['tamperConfirm']"), "3");
}

TEST(JsonText, TextsAreEscapedAndKeptUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"quote \" and \\", "\"quote \\\" and \\\\\""},
      {"tab\tnew\nline\r", "\"tab\\tnew\\nline\\r\""},
      {std::string("nul\0x\x1f\x7f", 7), "\"nul\\u0000x\\u001f\\u007f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7\""},
      {"bad \xFF end", "\"bad \xEF\xBF\xBD end\""},
      {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.in), c.out) << c.in;
    lines.push_back(JsonObject().Text("v", c.in).str());
  }
  std::string parsed = Parsed(lines);
  EXPECT_EQ(parsed.find("BAD"), std::string::npos) << parsed;
}

TEST(JsonText, NumbersThatAreNotFiniteAreNull) {
  EXPECT_EQ(JsonNumber(1.23456, 3), "1.235");
  EXPECT_EQ(JsonNumber(-0.0001, 3), "0.000");
  EXPECT_EQ(JsonNumber(-2.5, 1), "-2.5");
  EXPECT_EQ(JsonNumber(std::nan(""), 3), "null");
  EXPECT_EQ(JsonNumber(HUGE_VAL, 3), "null");
}

TEST(WallClock, IsoTimesInUtcWithMilliseconds) {
  EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(1798097405123))), "2026-12-24T07:30:05.123Z");
  EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(951782400999))), "2000-02-29T00:00:00.999Z");
  EXPECT_EQ(IsoTime(system_clock::time_point(milliseconds(-1))), "1969-12-31T23:59:59.999Z");
}

}  // namespace
}  // namespace ocula_watch
