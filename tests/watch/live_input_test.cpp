// The live input against real streams: FFmpeg sends MPEG-TS over UDP on the
// loopback; the stream stops (lost), comes back (back, its time going on),
// is not there yet at the start, and a stop ends any wait at once. Files
// end, and a missing one fails.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "e2e/support/media.h"
#include "e2e/support/process.h"
#include "tools/ocula-watch/live_input.h"

namespace ocula_watch {
namespace {

using Clock = std::chrono::steady_clock;
using Step = LiveInput::Step;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// FFmpeg sending a test picture at its frame rate to udp://127.0.0.1:port.
class UdpCamera {
 public:
  explicit UdpCamera(int port) : port_(port) {}
  bool Start() {
    return sender_.Start({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-c:v",
                          "mpeg2video", "-g", "5", "-f", "mpegts",
                          "udp://127.0.0.1:" + std::to_string(port_) + "?pkt_size=1316"});
  }
  void Stop() { sender_.Stop(SIGKILL, std::chrono::milliseconds(0)); }

 private:
  int port_;
  e2e::Background sender_;
};

struct Reading {
  Step step;
  double t = 0;
  std::string message;
};

// The next step that is not a frame, counting the frames before it and
// keeping the last frame's time.
Reading UntilNotFrame(LiveInput* in, long* frames, double* lastT) {
  for (;;) {
    const AVFrame* f = nullptr;
    Reading r;
    r.step = in->Next(&f, &r.t, &r.message);
    if (r.step != Step::Frame) return r;
    ++*frames;
    *lastT = r.t;
  }
}

// Reads frames until `count` arrived; false if another step came first.
bool ReadFrames(LiveInput* in, long count, double* lastT, std::string* why) {
  for (long n = 0; n < count; ++n) {
    const AVFrame* f = nullptr;
    std::string message;
    Step s = in->Next(&f, lastT, &message);
    if (s != Step::Frame) {
      *why = "step " + std::to_string(static_cast<int>(s)) + ": " + message;
      return false;
    }
  }
  return true;
}

TEST(LiveInput, AStalledStreamIsLostAndReopenedWhenItComesBack) {
  int port = e2e::FreePort(true);
  UdpCamera camera(port);
  ASSERT_TRUE(camera.Start());
  StopFlag stop;
  LiveInputOptions options;
  options.stallTimeout = 2;
  LiveInput in("udp://127.0.0.1:" + std::to_string(port), true, options, &stop);
  double t = 0;
  std::string why;
  ASSERT_TRUE(ReadFrames(&in, 50, &t, &why)) << why;  // 2 s of video
  EXPECT_GT(t, 1.5);

  camera.Stop();
  auto stopped = Clock::now();
  long more = 0;
  double lastT = t;
  Reading lost = UntilNotFrame(&in, &more, &lastT);
  double noticed = Since(stopped);
  ASSERT_EQ(lost.step, Step::Lost) << lost.message;
  EXPECT_NE(lost.message.find("no video for 2.0 s"), std::string::npos) << lost.message;
  EXPECT_GE(noticed, 1.5);
  EXPECT_LT(noticed, 2 + 3.0) << "the stall was noticed late";

  // Down for a while (reopenings fail quietly), then back.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  ASSERT_TRUE(camera.Start());
  double before = lastT;
  Reading back = UntilNotFrame(&in, &more, &lastT);
  ASSERT_EQ(back.step, Step::Back) << back.message;
  EXPECT_GT(back.t, before) << "the video time goes on across the reopening";
  EXPECT_LT(back.t, before + 0.2);
  EXPECT_GT(in.downSeconds(), 3.0);
  ASSERT_NE(in.reader(), nullptr);
  EXPECT_EQ(in.reader()->width(), 160);
  ASSERT_TRUE(ReadFrames(&in, 10, &t, &why)) << why;
  EXPECT_GT(t, back.t);
  camera.Stop();
}

TEST(LiveInput, AStreamNotThereYetIsWaitedFor) {
  int port = e2e::FreePort(true);
  StopFlag stop;
  LiveInputOptions options;
  options.stallTimeout = 1;
  LiveInput in("udp://127.0.0.1:" + std::to_string(port), true, options, &stop);
  long frames = 0;
  double t = 0;
  Reading first = UntilNotFrame(&in, &frames, &t);
  ASSERT_EQ(first.step, Step::Lost);
  EXPECT_NE(first.message.find("no data for 1.0 s while opening"), std::string::npos) << first.message;
  UdpCamera camera(port);
  ASSERT_TRUE(camera.Start());
  Reading back = UntilNotFrame(&in, &frames, &t);
  EXPECT_EQ(back.step, Step::Back) << back.message;
  EXPECT_EQ(frames, 0);
  camera.Stop();
}

// The stop ends a wait for datagrams, an opening and a back-off pause alike,
// within the second the run is allowed.
TEST(LiveInput, AStopEndsEveryWaitWithinASecond) {
  struct Case {
    const char* name;
    bool streamFirst;  // read a while before the sender stops
    double stopAfter;  // seconds into the wait
  } cases[] = {
      {"reading a stalled stream", true, 0.8},
      {"opening a stream that never came", false, 0.3},
      {"pausing before a reopening", false, 2.5},  // stall 1 s, then the 1 s back-off pause
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int port = e2e::FreePort(true);
    UdpCamera camera(port);
    StopFlag stop;
    LiveInputOptions options;
    options.stallTimeout = c.streamFirst ? 30 : 1;
    LiveInput in("udp://127.0.0.1:" + std::to_string(port), true, options, &stop);
    double t = 0;
    if (c.streamFirst) {
      ASSERT_TRUE(camera.Start());
      std::string why;
      ASSERT_TRUE(ReadFrames(&in, 10, &t, &why)) << why;
      camera.Stop();
    }
    Clock::time_point raised;
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(c.stopAfter));
      raised = Clock::now();
      stop.Raise(SIGINT);
    });
    long frames = 0;
    Reading r = UntilNotFrame(&in, &frames, &t);
    if (r.step == Step::Lost) r = UntilNotFrame(&in, &frames, &t);
    double late = Since(raised);
    stopper.join();
    EXPECT_EQ(r.step, Step::Stopped) << r.message;
    EXPECT_LT(late, 1.0);
  }
}

TEST(LiveInput, AFileEndsAndAMissingOneFails) {
  e2e::TempDir dir;
  std::string clip = dir.File("clip.mp4");
  ASSERT_TRUE(e2e::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "mpeg4", clip}));
  StopFlag stop;
  LiveInput file(clip, IsLiveInput(clip), {}, &stop);
  EXPECT_FALSE(file.live());
  long frames = 0;
  double t = 0;
  Reading end = UntilNotFrame(&file, &frames, &t);
  EXPECT_EQ(end.step, Step::Ended) << end.message;
  EXPECT_EQ(frames, 50);
  EXPECT_NEAR(t, 1.96, 1e-6);

  LiveInput missing(dir.File("none.mp4"), false, {}, &stop);
  Reading failed = UntilNotFrame(&missing, &frames, &t);
  EXPECT_EQ(failed.step, Step::Failed);
  EXPECT_NE(failed.message.find("cannot open"), std::string::npos) << failed.message;
}

TEST(LiveInput, NetworkUrlsAreLive) {
  EXPECT_TRUE(IsLiveInput("rtsp://10.0.0.5/stream"));
  EXPECT_TRUE(IsLiveInput("udp://@:5004"));
  EXPECT_TRUE(IsLiveInput("http://cam/video.mjpg"));
  EXPECT_FALSE(IsLiveInput("/videos/a.mp4"));
  EXPECT_FALSE(IsLiveInput("file:///videos/a.mp4"));
  EXPECT_FALSE(IsLiveInput("-"));
}

}  // namespace
}  // namespace ocula_watch
