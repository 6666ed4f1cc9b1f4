// ocula-watch end to end: generated clips with a moving box and a covered
// stretch, analysed by the real tool through libocula; the events (checked
// against their schema by Python's json), the annotated video and the
// timeline as files FFmpeg reads; several inputs in one run; live UDP
// streams from FFmpeg that stop and come back; MQTT through a real broker.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "e2e/support/media.h"
#include "e2e/support/mosquitto_broker.h"
#include "e2e/support/process.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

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

// One event as the schema check reads it back.
struct Event {
  std::string kind, camera, reason;
  double t = 0;
  std::string detail;  // kind-specific: boxes, sizes
};

// Checks every line of an events stream against the documented schema with
// Python's json module; *bad gets what is wrong (empty when all is well).
std::vector<Event> CheckedEvents(const std::string& text, std::string* bad) {
  static const char kSchema[] = R"PY(
import json, re, sys
iso = re.compile(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$')
own = {
  'motion_start': {'frame', 'objects', 'boxes'},
  'motion_end': {'frame', 'start', 'duration', 'peakObjects', 'busiest'},
  'tamper_start': {'reason', 'blurExtent', 'meanGray'},
  'tamper_end': {'reason', 'start', 'duration'},
  'scene_change': {'sceneRatio'},
  'stream_lost': {'reason'},
  'stream_back': {'width', 'height', 'fps', 'down'},
  'stream_end': {'frames'},
}
def boxes_ok(bs):
  return isinstance(bs, list) and all(isinstance(b, list) and len(b) == 4 and all(isinstance(v, int) for v in b) and b[2] > 0 and b[3] > 0 for b in bs)
for n, line in enumerate(sys.stdin.read().split('\n')):
  if not line:
    continue
  try:
    o = json.loads(line)
  except Exception as e:
    print('BAD', n, 'not JSON:', e); continue
  k = o.get('event')
  if not isinstance(o.get('time'), str) or not iso.match(o['time']):
    print('BAD', n, 'time', o.get('time')); continue
  if k == 'run':
    if n != 0: print('BAD', n, 'run line not first')
    need = {'event', 'time', 'version', 'motion', 'tamper', 'tamperConfirm', 'stallTimeout', 'cameras'}
    if set(o) != need: print('BAD', n, 'run members', sorted(o)); continue
    for c in o['cameras']:
      if set(c) != {'camera', 'input', 'live', 'width', 'height', 'fps', 'motion', 'tamper'}: print('BAD', n, 'camera members', sorted(c))
    print('run', '-', 0, len(o['cameras']), ' '.join(c['camera'] for c in o['cameras'])); continue
  if k not in own:
    print('BAD', n, 'kind', k); continue
  if set(o) != {'event', 'camera', 'time', 't'} | own[k]:
    print('BAD', n, k, 'members', sorted(o)); continue
  if not isinstance(o['camera'], str) or '/' in o['camera'] or not isinstance(o['t'], (int, float)):
    print('BAD', n, 'camera or t'); continue
  if k == 'motion_start' and (not boxes_ok(o['boxes']) or len(o['boxes']) != o['objects']):
    print('BAD', n, 'boxes'); continue
  if k == 'motion_end' and (not boxes_ok(o['busiest']['boxes']) or o['peakObjects'] < o['busiest']['objects']):
    print('BAD', n, 'busiest'); continue
  boxes = o.get('boxes', o.get('busiest', {}).get('boxes', []))
  print(k, o['camera'], o['t'], o.get('reason', '-').replace(' ', '_'), json.dumps(boxes).replace(' ', ''))
)PY";
  RunResult r = Execute({"/usr/bin/python3", "-c", kSchema}, std::chrono::seconds(30), {}, text);
  std::vector<Event> events;
  bad->clear();
  if (r.exitCode != 0) *bad = "python: " + r.err;
  for (const auto& line : Lines(r.out)) {
    if (line.rfind("BAD", 0) == 0) {
      *bad += line + "\n";
      continue;
    }
    std::istringstream in(line);
    Event e;
    in >> e.kind >> e.camera >> e.t >> e.reason >> e.detail;
    events.push_back(e);
  }
  return events;
}

std::vector<Event> OfKind(const std::vector<Event>& all, const std::string& kind, const std::string& camera = "") {
  std::vector<Event> v;
  for (const auto& e : all)
    if (e.kind == kind && (camera.empty() || e.camera == camera)) v.push_back(e);
  return v;
}

bool IsRed(const uint8_t* p) { return p[0] > 180 && p[1] < 80 && p[2] < 80; }

// Waits until the file holds text (true) or the time runs out.
bool WaitForFile(const std::string& path, const std::string& text, std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// FFmpeg sending a test picture in real time to udp://127.0.0.1:port.
class UdpCamera {
 public:
  explicit UdpCamera(int port) : port_(port) {}
  bool Start() {
    sender_ = std::make_unique<Background>();
    return sender_->Start({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                           "-c:v", "mpeg2video", "-g", "5", "-f", "mpegts",
                           "udp://127.0.0.1:" + std::to_string(port_) + "?pkt_size=1316"});
  }
  void Stop() {
    if (sender_) sender_->Stop(SIGKILL, std::chrono::milliseconds(0));
    sender_.reset();
  }
  ~UdpCamera() { Stop(); }
  std::string url() const { return "udp://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  std::unique_ptr<Background> sender_;
};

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
  EXPECT_NE(r.out.find("clip: 200 frames"), std::string::npos) << r.out;

  std::string bad;
  std::vector<Event> all = CheckedEvents(ReadFile(events), &bad);
  ASSERT_EQ(bad, "") << ReadFile(events);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().kind, "run");
  EXPECT_EQ(all.back().kind, "stream_end");

  // The cover from 4.5 to 6.5 s: analysed dark at 5 and 6 s, clear of it at 7 s.
  std::vector<Event> starts = OfKind(all, "tamper_start"), ends = OfKind(all, "tamper_end");
  ASSERT_EQ(starts.size(), ends.size());
  int darkStarts = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(ends[i].reason, starts[i].reason);
    EXPECT_GE(ends[i].t, starts[i].t);
    if (starts[i].reason == "dark") {
      ++darkStarts;
      EXPECT_DOUBLE_EQ(starts[i].t, 5.0);
      EXPECT_DOUBLE_EQ(ends[i].t, 7.0);
    }
  }
  EXPECT_EQ(darkStarts, 1);
  EXPECT_EQ(OfKind(all, "scene_change").size(), 1u);

  // The box moves before and after the cover: episodes that start and end,
  // their boxes around the white box's row (y 100 to 140).
  std::vector<Event> ms = OfKind(all, "motion_start"), me = OfKind(all, "motion_end");
  ASSERT_GE(ms.size(), 2u);
  ASSERT_EQ(ms.size(), me.size());
  for (const auto& e : ms) {
    EXPECT_TRUE(e.t < 4.5 || e.t > 6.5) << e.t;
    EXPECT_NE(e.detail, "[]");
    std::istringstream boxes(e.detail);
    char c;
    int x, y, w, h;
    while (boxes >> c && (c == '[' || c == ',')) {
      if (boxes.peek() == '[') continue;
      if (!(boxes >> x >> c >> y >> c >> w >> c >> h)) break;
      EXPECT_GE(y, 90) << e.detail;
      EXPECT_LE(y + h, 150) << e.detail;
      EXPECT_LE(x + w, 320) << e.detail;
    }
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

  // A motion frame shows the red boxes, and the picture inside them shows
  // through the fill: no pixel of the moving white box is painted over
  // opaque red.
  double motionTime = ms.front().t + 0.5;
  std::vector<uint8_t> moving = FrameAt(video, motionTime, 320, 240);
  ASSERT_FALSE(moving.empty());
  int red = 0, tinted = 0;
  for (size_t i = 0; i < moving.size(); i += 3) {
    red += IsRed(&moving[i]);
    tinted += moving[i] > 200 && moving[i + 1] > 90 && moving[i + 1] < 165 && moving[i + 2] > 90 && moving[i + 2] < 165;
  }
  EXPECT_GT(red, 100) << "at " << motionTime << " s";
  EXPECT_GT(tinted, 50) << "no translucent fill at " << motionTime << " s";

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
  std::string bad;
  std::vector<Event> all = CheckedEvents(ReadFile(events), &bad);
  ASSERT_EQ(bad, "");
  EXPECT_TRUE(OfKind(all, "tamper_start").empty());
  EXPECT_FALSE(OfKind(all, "motion_start").empty());
  EXPECT_TRUE(OfKind(all, "stream_end").empty()) << "the file did not end: --frames stopped it";
  for (const auto& e : all) EXPECT_LT(e.t, 30 / 25.0) << e.kind;
}

// The same clip at 640x480, analysed at a size the library takes; and
// --tamper-confirm: the two dark analyses at 5 and 6 s make a tamper with 2
// in a row, none with 3.
TEST_F(OculaWatchTest, LargerInputsAndTamperConfirmation) {
  std::string big = dir_->File("big.mp4");
  ASSERT_TRUE(MakeClip(big, 640, 480));
  struct Case {
    const char* confirm;
    size_t darkStarts;
  } cases[] = {{"1", 1}, {"2", 1}, {"3", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confirm);
    TempDir out;
    std::string events = out.File("events.jsonl");
    RunResult r = Execute({Tool("ocula-watch"), big, "--tamper", "--tamper-confirm", c.confirm, "--events", events});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("7 analyses"), std::string::npos) << r.out;
    std::string bad;
    std::vector<Event> all = CheckedEvents(ReadFile(events), &bad);
    ASSERT_EQ(bad, "");
    size_t dark = 0;
    for (const auto& e : OfKind(all, "tamper_start")) dark += e.reason == "dark";
    EXPECT_EQ(dark, c.darkStarts);
  }
}

// Two cameras in one run: one from a cameras file, one NAME=INPUT; each has
// its own motion detector, tamper channel, events and annotated video.
TEST_F(OculaWatchTest, TwoInputsInOneRun) {
  std::string big = dir_->File("two-big.mp4");
  ASSERT_TRUE(MakeClip(big, 640, 480));
  TempDir out;
  std::string cams = out.File("cameras.toml"), events = out.File("events.jsonl"), video = out.File("out.mp4");
  ASSERT_TRUE(WriteFile(cams, "[[camera]]\nname = \"gate\"\nurl = \"" + clip_ + "\"\n"));
  RunResult r = Execute({Tool("ocula-watch"), "--cameras", cams, "yard=" + big, "--events", events, "--annotate", video});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("gate: 200 frames"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("yard: 200 frames"), std::string::npos) << r.out;
  std::string bad;
  std::vector<Event> all = CheckedEvents(ReadFile(events), &bad);
  ASSERT_EQ(bad, "");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().detail, "gate") << "the run line lists both cameras";
  for (const char* cam : {"gate", "yard"}) {
    SCOPED_TRACE(cam);
    size_t dark = 0;
    for (const auto& e : OfKind(all, "tamper_start", cam)) dark += e.reason == "dark";
    EXPECT_EQ(dark, 1u);
    EXPECT_EQ(OfKind(all, "stream_end", cam).size(), 1u);
    EXPECT_GE(OfKind(all, "motion_start", cam).size(), 2u) << "the box moves before and after the cover";
    Probe v = ProbeVideo(out.File(std::string("out-") + cam + ".mp4"));
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.frames, kClipFrames);
    EXPECT_EQ(v.width, std::string(cam) == "gate" ? 320 : 640);
  }
}

// A camera's mask from the cameras file: black over the moving box's rows,
// so no motion is reported; the same camera without it reports motion.
TEST_F(OculaWatchTest, AMaskHidesMotionInItsRegion) {
  TempDir out;
  std::string mask = out.File("mask.png"), cams = out.File("cameras.toml"), events = out.File("events.jsonl");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "color=c=white:size=640x480", "-vf",
                      "drawbox=x=0:y=160:w=iw:h=160:color=black:t=fill", "-frames:v", "1", mask}));
  ASSERT_TRUE(WriteFile(cams, "[[camera]]\nname = \"masked\"\nurl = \"" + clip_ + "\"\nmask = \"mask.png\"\n"));
  RunResult r = Execute({Tool("ocula-watch"), "--cameras", cams, "--motion", "--events", events});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string bad;
  std::vector<Event> all = CheckedEvents(ReadFile(events), &bad);
  ASSERT_EQ(bad, "");
  EXPECT_TRUE(OfKind(all, "motion_start").empty()) << ReadFile(events);
  EXPECT_NE(r.out.find("motion: 0 frames with moving objects"), std::string::npos) << r.out;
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
  ASSERT_TRUE(watch.WaitForOutput("ocula-watch: long: " + longClip, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  RunResult r = watch.Stop(SIGINT, std::chrono::milliseconds(0));
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("stopped by signal 2"), std::string::npos) << r.err;
  Probe v = ProbeVideo(video);
  ASSERT_TRUE(v.ok) << "the interrupted video cannot be read";
  EXPECT_GT(v.frames, 0);
  EXPECT_LT(v.frames, 1500);
  std::string bad;
  CheckedEvents(ReadFile(events), &bad);
  EXPECT_EQ(bad, "");
}

// A live UDP stream that stops: reported lost within the stall time, and
// SIGINT ends the run within a second while it waits for datagrams, with
// every output whole.
TEST_F(OculaWatchTest, ALiveStreamThatStopsIsLostAndSigintEndsTheRunAtOnce) {
  UdpCamera camera(FreePort(true));
  ASSERT_TRUE(camera.Start());
  TempDir out;
  std::string events = out.File("events.jsonl"), video = out.File("live.mp4");
  Background watch;
  ASSERT_TRUE(watch.Start({Tool("ocula-watch"), "cam=" + camera.url(), "--stall-timeout", "2", "--events", events,
                           "--annotate", video}));
  ASSERT_TRUE(watch.WaitForOutput("ocula-watch: cam: " + camera.url() + ": 160x120", std::chrono::seconds(20)))
      << watch.Output();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  camera.Stop();
  auto stopped = Clock::now();
  ASSERT_TRUE(WaitForFile(events, "\"stream_lost\"", std::chrono::seconds(20))) << ReadFile(events);
  double noticed = std::chrono::duration<double>(Clock::now() - stopped).count();
  EXPECT_LT(noticed, 2 + 3.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // into the reopening's wait for datagrams
  auto interrupted = Clock::now();
  RunResult r = watch.Stop(SIGINT, std::chrono::milliseconds(0));
  double took = std::chrono::duration<double>(Clock::now() - interrupted).count();
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(took, 1.0) << "SIGINT took " << took << " s to end the run";
  EXPECT_NE(r.err.find("cam: stream lost (no video for 2.0 s)"), std::string::npos) << r.err;
  std::string text = ReadFile(events), bad;
  ASSERT_EQ(text.back(), '\n');
  std::vector<Event> all = CheckedEvents(text, &bad);
  ASSERT_EQ(bad, "");
  ASSERT_EQ(OfKind(all, "stream_lost").size(), 1u);
  EXPECT_EQ(OfKind(all, "stream_lost")[0].reason, "no_video_for_2.0_s");
  Probe v = ProbeVideo(video);
  ASSERT_TRUE(v.ok);
  EXPECT_GT(v.frames, 10);
}

// A stream that comes back is reopened; so is one that was not there at the
// start; its video time goes on.
TEST_F(OculaWatchTest, AStreamThatComesBackIsReopened) {
  UdpCamera camera(FreePort(true));
  TempDir out;
  std::string events = out.File("events.jsonl");
  Background watch;
  ASSERT_TRUE(watch.Start({Tool("ocula-watch"), "cam=" + camera.url(), "--stall-timeout", "1", "--events", events}));
  ASSERT_TRUE(WaitForFile(events, "\"stream_lost\"", std::chrono::seconds(20))) << ReadFile(events);  // not there yet
  ASSERT_TRUE(camera.Start());
  ASSERT_TRUE(WaitForFile(events, "\"stream_back\"", std::chrono::seconds(30))) << ReadFile(events);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  camera.Stop();
  ASSERT_TRUE(WaitForFile(events, "no video for 1.0 s", std::chrono::seconds(20))) << ReadFile(events);
  ASSERT_TRUE(camera.Start());
  auto backs = [&] {
    std::string bad;
    return OfKind(CheckedEvents(ReadFile(events), &bad), "stream_back").size();
  };
  auto until = Clock::now() + std::chrono::seconds(30);
  while (backs() < 2 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RunResult r = watch.Stop(SIGTERM, std::chrono::milliseconds(0));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string bad;
  std::vector<Event> all = CheckedEvents(ReadFile(events), &bad);
  ASSERT_EQ(bad, "");
  std::vector<Event> lost = OfKind(all, "stream_lost"), back = OfKind(all, "stream_back");
  ASSERT_EQ(lost.size(), 2u);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_NE(lost[0].reason.find("while_opening"), std::string::npos) << lost[0].reason;
  EXPECT_LT(back[0].t, 1.0);
  EXPECT_GT(back[1].t, 0.5) << "the video time goes on across the reopening";
}

// The events over MQTT through a real broker: the retained states after a
// clean run, and the last will of a run that is killed.
TEST_F(OculaWatchTest, MqttEventsRetainedStatesAndTheLastWill) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.Start());
  std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/site";
  Subscriber live;
  ASSERT_TRUE(live.Start(broker.port(), "site/#", 1000, 20));
  RunResult r = Execute({Tool("ocula-watch"), "gate=" + clip_, "--tamper", "--mqtt", url});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("mqtt: "), std::string::npos) << r.out;
  std::vector<std::string> got;
  for (const auto& l : Retained(broker.port(), "site/#"))  // the run line cut after its first member
    got.push_back(l.rfind("site/run ", 0) == 0 ? l.substr(0, l.find(',')) : l);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"site/availability offline", "site/gate/motion OFF", "site/gate/tamper OFF",
                                          "site/run {\"event\":\"run\""}));
  std::vector<std::string> seen = live.Lines(std::chrono::seconds(2));  // the run confirmed every message
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "site/availability online");
  EXPECT_EQ(seen.back(), "site/availability offline");
  bool darkState = false, darkEvent = false;
  for (const auto& l : seen) {
    darkState |= l == "site/gate/tamper dark";
    darkEvent |= l.rfind("site/gate/events {\"event\":\"tamper_start\"", 0) == 0 && l.find("\"dark\"") != std::string::npos;
  }
  EXPECT_TRUE(darkState);
  EXPECT_TRUE(darkEvent);

  // Killed while watching a live stream: the broker tells "offline" for it.
  UdpCamera camera(FreePort(true));
  ASSERT_TRUE(camera.Start());
  Background watch;
  ASSERT_TRUE(watch.Start({Tool("ocula-watch"), "cam=" + camera.url(), "--tamper", "--mqtt", url}));
  ASSERT_TRUE(watch.WaitForOutput("ocula-watch: cam: ", std::chrono::seconds(20))) << watch.Output();
  EXPECT_EQ(Retained(broker.port(), "site/availability"), std::vector<std::string>{"site/availability online"});
  watch.Stop(SIGKILL, std::chrono::milliseconds(0));
  auto until = Clock::now() + std::chrono::seconds(20);
  std::vector<std::string> availability;
  do {
    availability = Retained(broker.port(), "site/availability");
  } while (availability != std::vector<std::string>{"site/availability offline"} && Clock::now() < until);
  EXPECT_EQ(availability, std::vector<std::string>{"site/availability offline"});
}

TEST_F(OculaWatchTest, HelpDocumentsTheEventsSchema) {
  RunResult r = Execute({Tool("ocula-watch"), "--help"});
  ASSERT_EQ(r.exitCode, 0);
  std::string readme = ReadFile(std::string(CAMTALK_SOURCE_DIR) + "/README.md");
  for (const char* kind : {"run", "motion_start", "motion_end", "tamper_start", "tamper_end", "scene_change",
                           "stream_lost", "stream_back", "stream_end", "availability", "peakObjects", "busiest"}) {
    EXPECT_NE(r.out.find(kind), std::string::npos) << kind;
    EXPECT_NE(readme.find(kind), std::string::npos) << kind;
  }
}

struct BadRun {
  const char* name;
  std::vector<std::string> args;  // after the tool's path; "@clip" is the test clip, "@toml" a cameras file
  int exitCode;
  const char* message;
  const char* toml = "";  // the cameras file's text
};

void PrintTo(const BadRun& run, std::ostream* os) { *os << run.name; }

class OculaWatchErrors : public OculaWatchTest, public ::testing::WithParamInterface<BadRun> {};

TEST_P(OculaWatchErrors, FailsWithAClearMessage) {
  const BadRun& c = GetParam();
  TempDir out;
  std::string toml = out.File("cameras.toml");
  ASSERT_TRUE(WriteFile(toml, c.toml));
  std::vector<std::string> cmd = {Tool("ocula-watch")};
  for (std::string a : c.args) {
    for (const auto& [tag, value] : {std::pair<std::string, std::string>{"@clip", clip_}, {"@dir", dir_->path()},
                                     {"@toml", toml}})
      if (a.find(tag) != std::string::npos) a.replace(a.find(tag), tag.size(), value);
    cmd.push_back(a);
  }
  if (std::string(c.name) == "audio_only") {
    std::string wav = dir_->File("tone.wav");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", wav}));
    cmd.push_back(wav);
  }
  RunResult r = Execute(cmd);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OculaWatchErrors,
    ::testing::Values(
        BadRun{"no_input", {}, 2, "no INPUT"},
        BadRun{"unknown_option", {"@clip", "--colour"}, 2, "unknown option '--colour'"},
        BadRun{"frames_zero", {"@clip", "--frames", "0"}, 2, "--frames needs a positive"},
        BadRun{"frames_missing", {"@clip", "--frames"}, 2, "option '--frames' needs a value"},
        BadRun{"confirm_zero", {"@clip", "--tamper-confirm=0"}, 2, "--tamper-confirm takes a whole number from 1"},
        BadRun{"stall_text", {"@clip", "--stall-timeout", "soon"}, 2, "--stall-timeout takes seconds"},
        BadRun{"mqtt_scheme", {"@clip", "--mqtt", "http://127.0.0.1/x"}, 2, "--mqtt takes mqtt://HOST[:PORT]/PREFIX"},
        BadRun{"same_name_twice", {"a=@clip", "a=@clip"}, 2, "two cameras are named 'a'"},
        BadRun{"cameras_file_key", {"--cameras", "@toml"}, 2, "cameras.toml:2: unknown key 'adress'",
               "[[camera]]\nadress = \"rtsp://x\"\n"},
        BadRun{"cameras_file_missing", {"--cameras", "/nonexistent/c.toml"}, 2, "/nonexistent/c.toml"},
        BadRun{"missing_file", {"/nonexistent/clip.mp4"}, 1, "clip: cannot open /nonexistent/clip.mp4"},
        BadRun{"audio_only", {}, 1, "no video stream"},
        BadRun{"unwritable_events", {"@clip", "--events", "/nonexistent/dir/e.jsonl"}, 1, "cannot create"},
        BadRun{"unknown_container", {"@clip", "--annotate", "@dir"}, 1, "cannot write"}),
    [](const ::testing::TestParamInfo<BadRun>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
