// A camera that stops reading is told from one that closes: in a network
// namespace of the test's own, with loopback's TCP buffers shrunk to 4 KB,
// the talk's window fills within a second or two, the 32 ms send time-out
// expires, and the talk ends as a broken connection that the camera did not
// close. A camera that closes ends it as closed by the camera. A stop that
// comes while the talk's write is held by the full window ends both worker
// threads within 100 ms (the sanitizer builds: within 2 s), over HTTP and
// over RTSP (RTP interleaved on the connection).
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <thread>

#include "include/talkline.h"
#include "talkline/support/private_network_posix.h"
#include "talkline/support/stalling_camera_posix.h"
#include "talkline/support/stalling_rtsp_camera_posix.h"
#include "talkline/support/stop_bound.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/worker_threads.h"

namespace talkline {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using talkline_test::kStopBound;
using talkline_test::RtspStallScript;
using talkline_test::StallingCamera;
using talkline_test::StallingRtspCamera;
using talkline_test::StallScript;

// A private network namespace with loopback up and small TCP buffers.
bool EnterSmallBufferNamespace(std::string* why) {
  return talkline_test::EnterPrivateNetwork(false, why) && talkline_test::ShrinkTcpBuffers(why);
}

TEST(FullWindow, AStalledCameraIsToldFromAClosedOne) {
  std::string why;
  if (!EnterSmallBufferNamespace(&why)) GTEST_SKIP() << why;
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  struct Case {
    const char* name;
    StallScript script;
    int32_t closedByCamera;
  };
  const Case cases[] = {
      {"stops_reading", StallScript{"HTTP/1.1 200 OK\r\n\r\n", 0, false, false}, 0},
      {"closes", StallScript{"HTTP/1.1 200 OK\r\n\r\n", 0, true}, 1},
  };
  for (const Case& c : cases) {
    StallingCamera camera({c.script});
    ASSERT_TRUE(camera.Listening()) << c.name;
    AudioRecord_SendClient2(1, "127.0.0.1", camera.Port(), 0, 0, 0, nullptr, "admin", "secret");
    talkline_talk_status s{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      s.size = sizeof s;
      AudioRecord_GetTalkStatus(&s);
    } while (s.senderState != TALKLINE_SENDER_ENDED && std::chrono::steady_clock::now() < until);
    AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(WaitForWorkers(20000)) << c.name;
    EXPECT_EQ(s.senderState, TALKLINE_SENDER_ENDED) << c.name << ": the sender never gave up";
    EXPECT_EQ(s.senderEnd, TALKLINE_END_PEER_CLOSED) << c.name;
    EXPECT_EQ(s.closedByCamera, c.closedByCamera) << c.name;
  }
}

talkline_talk_status Status() {
  talkline_talk_status s;
  std::memset(&s, 0, sizeof s);
  s.size = sizeof s;
  AudioRecord_GetTalkStatus(&s);
  return s;
}

// Waits until the talk's bytes sent have stood still for quietMs while it
// streams (its write held by the full window), or the sender has ended.
bool WaitForFullWindow(int quietMs) {
  const auto until = Clock::now() + 60s;
  uint64_t last = 0;
  auto since = Clock::now();
  while (Clock::now() < until) {
    const talkline_talk_status s = Status();
    if (s.senderState == TALKLINE_SENDER_ENDED) return true;
    if (s.bytesSent != last || s.bytesSent == 0) {
      last = s.bytesSent;
      since = Clock::now();
    } else if (Clock::now() - since >= std::chrono::milliseconds(quietMs)) {
      return true;
    }
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST(FullWindow, AStopWhileTheWriteIsBlockedEndsBothThreads) {
  std::string why;
  if (!EnterSmallBufferNamespace(&why)) GTEST_SKIP() << why;
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  struct Case {
    const char* name;
    std::function<void()> start;  // a talk into a camera that stops reading
    std::function<void()> stop;
    int quietMs;  // the HTTP write gives up after its 32 ms send time-out
  };
  std::unique_ptr<StallingCamera> http;
  std::unique_ptr<StallingRtspCamera> rtsp;
  const Case cases[] = {
      {"http",
       [&] {
         http = std::make_unique<StallingCamera>(
             std::vector<StallScript>{StallScript{"HTTP/1.1 200 OK\r\n\r\n", 0, false, false}});
         AudioRecord_SendClient2(1, "127.0.0.1", http->Port(), 0, 0, 0, nullptr, "admin", "secret");
       },
       [] { AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr); }, 20},
      {"rtsp_interleaved",
       [&] {
         RtspStallScript script;
         script.readWhilePlaying = false;
         rtsp = std::make_unique<StallingRtspCamera>(script);
         AudioRecord_SendClientRtsp(1, rtsp->Url().c_str(), "admin", "secret");
       },
       [] { AudioRecord_SendClientRtsp(0, nullptr, nullptr, nullptr); }, 300},
  };
  for (const Case& c : cases) {
    c.start();
    ASSERT_TRUE(WaitForFullWindow(c.quietMs)) << c.name << ": the window never filled";
    const int32_t endBefore = Status().senderEnd;
    const auto stop = Clock::now();
    c.stop();
    ASSERT_TRUE(WaitForWorkers(30000)) << c.name << ": the worker threads never ended";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop);
    std::printf("%s: both threads ended %lld ms after the stop call\n", c.name, static_cast<long long>(took.count()));
    EXPECT_LE(took, kStopBound) << c.name << ": both threads ended " << took.count() << " ms after the stop call";
    const talkline_talk_status s = Status();
    EXPECT_EQ(s.senderState, TALKLINE_SENDER_ENDED) << c.name;
    // Stopped while held, or (HTTP) given up on its own just before.
    EXPECT_TRUE(s.senderEnd == TALKLINE_END_STOPPED || (endBefore == TALKLINE_END_PEER_CLOSED && s.closedByCamera == 0))
        << c.name << ": end " << s.senderEnd;
    http.reset();
    rtsp.reset();
  }
}

}  // namespace
}  // namespace talkline
