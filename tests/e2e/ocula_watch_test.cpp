// ocula-watch end to end: a generated clip with a moving box and a covered
// stretch, analysed by the real tool through libocula; the events, the
// annotated video and the timeline are checked as files FFmpeg reads.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "e2e/support/media.h"
#include "e2e/support/process.h"

namespace e2e {
namespace {

// 8 s at 25 fps, 320x240: still colour bars, a white box crossing them, and
// the whole view covered black from 4.5 s to 6.5 s.
constexpr double kClipSeconds = 8;
constexpr long kClipFrames = 200;

bool MakeClip(const std::string& path, int width, int height) {
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  return Ffmpeg({"-f", "lavfi", "-i", "smptebars=size=" + size + ":rate=25", "-f", "lavfi", "-i",
                 "color=c=white:size=40x40:rate=25", "-filter_complex",
                 "[0][1]overlay=x='mod(t*200,280)':y=100:shortest=1,"
                 "drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(t,4.5,6.5)'",
                 "-t", std::to_string(kClipSeconds), "-c:v", "libx264", "-preset", "veryfast", "-qp", "10",
                 "-pix_fmt", "yuv420p", path});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The text of a JSON member's value in a flat one-line object ("" when absent).
std::string Member(const std::string& object, const std::string& key) {
  std::string tag = "\"" + key + "\":";
  size_t at = object.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  if (object[at] == '[') return object.substr(at, object.find(']', at) - at + 1);
  size_t end = object.find_first_of(",}", at);
  return object.substr(at, end - at);
}

std::vector<int> Numbers(const std::string& list) {  // "[1,2,3]"
  std::vector<int> v;
  std::string inner = list.size() >= 2 ? list.substr(1, list.size() - 2) : "";
  std::istringstream in(inner);
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::atoi(item.c_str()));
  return v;
}

bool IsRed(const uint8_t* p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; }

class OculaWatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    clip_ = dir_->File("clip.mp4");
    ASSERT_TRUE(MakeClip(clip_, 320, 240)) << "ffmpeg could not make the test clip";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static std::string clip_;
};
TempDir* OculaWatchTest::dir_ = nullptr;
std::string OculaWatchTest::clip_;

TEST_F(OculaWatchTest, FindsMotionAndTheCoveredStretchAndWritesValidOutputs) {
  TempDir out;
  std::string events = out.File("events.jsonl"), video = out.File("annotated.mp4"), chart = out.File("timeline.png");
  RunResult r = Execute({Tool("ocula-watch"), clip_, "--motion", "--tamper", "--events", events, "--annotate", video,
                     "--timeline", chart});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("200 frames"), std::string::npos) << r.out;

  std::vector<std::string> tamper, motion;
  for (const auto& line : Lines(ReadFile(events))) {
    ASSERT_EQ(line.front(), '{') << line;
    ASSERT_EQ(line.back(), '}') << line;
    std::string type = Member(line, "type");
    if (type == "\"tamper\"") tamper.push_back(line);
    else if (type == "\"motion\"") motion.push_back(line);
    else ADD_FAILURE() << "unknown event " << line;
  }

  // Paced by the clip's timestamps: one analysis a second from the first
  // frame on, so at 1, 2, ... 7 s of an 8 s clip.
  ASSERT_EQ(tamper.size(), 7u) << ReadFile(events);
  double previous = 0;
  for (const auto& e : tamper) {
    double t = std::atof(Member(e, "t").c_str());
    EXPECT_GE(t - previous, 1.0 - 1e-9) << e;
    previous = t;
    float blur = std::atof(Member(e, "blurExtent").c_str());
    EXPECT_GE(blur, 0.0f) << e;  // the sentinel was overwritten
    EXPECT_LE(blur, 1.0f) << e;
    bool covered = t > 4.5 && t < 6.5;
    if (covered) {
      EXPECT_EQ(Member(e, "tampered"), "true") << e;
      EXPECT_EQ(Member(e, "reason"), "\"dark\"") << e;
    } else {
      EXPECT_NE(Member(e, "reason"), "\"dark\"") << e;
    }
    std::string result = Member(e, "result");
    EXPECT_TRUE(result == "0" || result == "1" || result == "16" || result == "17") << e;
  }

  // The box moves before and after the cover: motion frames with objects of
  // more than 300 pixels each, listed one size per object.
  ASSERT_FALSE(motion.empty());
  for (const auto& e : motion) {
    std::vector<int> sizes = Numbers(Member(e, "sizes"));
    EXPECT_EQ(static_cast<int>(sizes.size()), std::atoi(Member(e, "objects").c_str())) << e;
    for (int s : sizes) EXPECT_GT(s, 300) << e;
  }

  Probe v = ProbeVideo(video);
  ASSERT_TRUE(v.ok) << "FFmpeg cannot read " << video;
  EXPECT_TRUE(v.codec == "h264" || v.codec == "mpeg4") << v.codec;
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  EXPECT_EQ(v.frames, kClipFrames);

  // While covered the banner is a red band across the top.
  std::vector<uint8_t> coveredFrame = FrameAt(video, 5.5, 320, 240);
  ASSERT_FALSE(coveredFrame.empty());
  int redInBand = 0;
  for (int x = 0; x < 320; ++x) redInBand += IsRed(&coveredFrame[(1 * 320 + x) * 3]);
  EXPECT_GT(redInBand, 250);

  // A motion frame shows painted pixels; a frame without motion or banner shows none.
  double motionTime = std::atof(Member(motion[motion.size() / 4], "t").c_str());
  std::vector<uint8_t> moving = FrameAt(video, motionTime, 320, 240);
  ASSERT_FALSE(moving.empty());
  int red = 0;
  for (size_t i = 0; i < moving.size(); i += 3) red += IsRed(&moving[i]);
  EXPECT_GT(red, 100) << "at " << motionTime << " s";

  Probe png = ProbeVideo(chart);
  ASSERT_TRUE(png.ok) << "FFmpeg cannot read " << chart;
  EXPECT_EQ(png.codec, "png");
  EXPECT_GE(png.width, 640);
}

TEST_F(OculaWatchTest, FramesLimitAndMotionOnly) {
  TempDir out;
  std::string events = out.File("events.jsonl");
  RunResult r = Execute({Tool("ocula-watch"), clip_, "--motion", "--frames", "30", "--events", events});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("30 frames"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("tamper:"), std::string::npos) << r.out;
  std::string text = ReadFile(events);
  EXPECT_EQ(text.find("\"tamper\""), std::string::npos);
  for (const auto& line : Lines(text)) EXPECT_LT(std::atoi(Member(line, "frame").c_str()), 30) << line;
}

TEST_F(OculaWatchTest, InputLargerThanTheTamperAnalysisIsStillAnalysed) {
  std::string big = dir_->File("big.mp4");
  ASSERT_TRUE(MakeClip(big, 640, 480));
  TempDir out;
  std::string events = out.File("events.jsonl");
  RunResult r = Execute({Tool("ocula-watch"), big, "--tamper", "--events", events});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int darkAnalyses = 0, analyses = 0;
  for (const auto& line : Lines(ReadFile(events))) {
    ++analyses;
    darkAnalyses += Member(line, "reason") == "\"dark\"";
  }
  EXPECT_EQ(analyses, 7);
  EXPECT_EQ(darkAnalyses, 2);  // at 5 and 6 s
}

// Ctrl-C in the middle of a long input: the tool stops, and the annotated
// video and the events it wrote so far are still complete files.
TEST_F(OculaWatchTest, InterruptFinishesTheOutputs) {
  std::string longClip = dir_->File("long.mp4");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "60", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", longClip}));
  TempDir out;
  std::string events = out.File("events.jsonl"), video = out.File("annotated.mp4");
  Background watch;
  ASSERT_TRUE(watch.Start({Tool("ocula-watch"), longClip, "--events", events, "--annotate", video}));
  ASSERT_TRUE(watch.WaitForOutput("ocula-watch: " + longClip, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RunResult r = watch.Stop(SIGINT, std::chrono::milliseconds(0));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
  Probe v = ProbeVideo(video);
  ASSERT_TRUE(v.ok) << "the interrupted video cannot be read";
  EXPECT_GT(v.frames, 0);
  EXPECT_LT(v.frames, 1500);
  for (const auto& line : Lines(ReadFile(events))) EXPECT_EQ(line.back(), '}') << line;
}

struct BadRun {
  const char* name;
  std::vector<std::string> args;  // after the tool's path; "@clip" is the test clip
  int exitCode;
  const char* message;
};

void PrintTo(const BadRun& run, std::ostream* os) { *os << run.name; }

class OculaWatchErrors : public OculaWatchTest, public ::testing::WithParamInterface<BadRun> {};

TEST_P(OculaWatchErrors, FailsWithAClearMessage) {
  const BadRun& c = GetParam();
  std::vector<std::string> cmd = {Tool("ocula-watch")};
  for (const auto& a : c.args) cmd.push_back(a == "@clip" ? clip_ : a == "@dir" ? dir_->path() : a);
  if (std::string(c.name) == "audio_only") {
    std::string wav = dir_->File("tone.wav");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", wav}));
    cmd.push_back(wav);
  }
  RunResult r = Execute(cmd);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OculaWatchErrors,
    ::testing::Values(BadRun{"no_input", {}, 2, "no INPUT"},
                      BadRun{"unknown_option", {"@clip", "--colour"}, 2, "unknown option '--colour'"},
                      BadRun{"frames_zero", {"@clip", "--frames", "0"}, 2, "--frames needs a positive"},
                      BadRun{"frames_missing", {"@clip", "--frames"}, 2, "option '--frames' needs a value"},
                      BadRun{"two_inputs", {"@clip", "@clip"}, 2, "only one INPUT"},
                      BadRun{"missing_file", {"/nonexistent/clip.mp4"}, 1, "cannot open"},
                      BadRun{"audio_only", {}, 1, "no video stream"},
                      BadRun{"unwritable_events", {"@clip", "--events", "/nonexistent/dir/e.jsonl"}, 1,
                             "cannot create"},
                      BadRun{"unknown_container", {"@clip", "--annotate", "@dir"}, 1, "cannot write"}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
