// A stop call is honoured in every state of the RTSP sender: a camera that
// never takes the connection, one that answers OPTIONS, DESCRIBE, SETUP or
// PLAY one byte a second or not at all, and talks streaming interleaved on
// the connection and over UDP to a camera that never answers TEARDOWN. The
// talk is stopped there, and both worker threads must have returned within
// 100 ms (the sanitizer builds, which run slower and many at once, within 2 s).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/talkline.h"
#include "talkline/support/stalling_rtsp_camera_posix.h"
#include "talkline/support/stop_bound.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/worker_threads.h"

namespace talkline {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using talkline_test::kStopBound;
using talkline_test::WaitUntil;
using talkline_test::RtspStallScript;
using talkline_test::StallingRtspCamera;

talkline_talk_status Status() {
  talkline_talk_status s;
  std::memset(&s, 0, sizeof s);
  s.size = sizeof s;
  AudioRecord_GetTalkStatus(&s);
  return s;
}

// A loopback listener whose accept queue is full (backlog 0, one
// connection waiting in it): a further connect gets no answer to its SYN.
class FullBacklog {
 public:
  FullBacklog() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      return;
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 2; ++i) {
      int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(s);
    }
    std::this_thread::sleep_for(50ms);  // the first is queued, the second's SYN dropped
  }
  ~FullBacklog() {
    for (int s : fillers_) ::close(s);
    if (listener_ >= 0) ::close(listener_);
  }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/live"; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<int> fillers_;
};

struct RtspStopCase {
  const char* name;
  RtspStallScript script;
  bool fullBacklog;  // the connect never completes (the camera is not used)
  // True once the sender is stalled where the case wants it.
  std::function<bool(const StallingRtspCamera&)> stalled;
};

void PrintTo(const RtspStopCase& c, std::ostream* os) { *os << c.name; }

class RtspSenderStop : public ::testing::TestWithParam<RtspStopCase> {
 protected:
  void SetUp() override { ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1); }
  void TearDown() override {
    AudioRecord_SendClientRtsp(0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(WaitForWorkers(20000));
  }
};

TEST_P(RtspSenderStop, EndsBothThreadsWithinTheBound) {
  const RtspStopCase& c = GetParam();
  StallingRtspCamera camera(c.script);
  ASSERT_TRUE(camera.Listening());
  std::unique_ptr<FullBacklog> backlog;
  if (c.fullBacklog) backlog = std::make_unique<FullBacklog>();
  const std::string url = backlog ? backlog->Url() : camera.Url();
  AudioRecord_SendClientRtsp(1, url.c_str(), "admin", "secret");
  ASSERT_TRUE(WaitUntil([&] { return c.stalled(camera); }, 15s)) << "the sender never reached the stall";
  ASSERT_TRUE(TalkRuns());
  ASSERT_NE(Status().senderState, TALKLINE_SENDER_ENDED) << "the talk ended before the stop";
  const auto stop = Clock::now();
  AudioRecord_SendClientRtsp(0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitUntil([] { return !TalkRuns(); }, 30s)) << "the worker threads never ended";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop);
  RecordProperty("stop_ms", static_cast<int>(took.count()));
  std::printf("both threads ended %lld ms after the stop call\n", static_cast<long long>(took.count()));
  EXPECT_LE(took, kStopBound) << "both threads ended " << took.count() << " ms after the stop call";
  const talkline_talk_status s = Status();
  EXPECT_EQ(s.senderState, TALKLINE_SENDER_ENDED);
  EXPECT_EQ(s.senderEnd, TALKLINE_END_STOPPED);
  EXPECT_EQ(AreAllThreadsStop(), 1);
}

// The request has come; a dripped answer has begun.
std::function<bool(const StallingRtspCamera&)> StalledAt(const char* method, bool drip) {
  const std::string m = method;
  return [m, drip](const StallingRtspCamera& cam) {
    if (cam.Requests(m) < 1) return false;
    if (drip) return cam.StalledBytesSent() >= 2;
    std::this_thread::sleep_for(50ms);  // the sender waits for the answer
    return true;
  };
}

RtspStallScript Stall(const char* method, int dripMs) {
  RtspStallScript s;
  s.stallMethod = method;
  s.dripMs = dripMs;
  return s;
}

RtspStallScript OverUdp() {
  RtspStallScript s;
  s.udpOnly = true;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    States, RtspSenderStop,
    ::testing::Values(
        RtspStopCase{"connect_never_accepted", RtspStallScript{}, true,
                     [](const StallingRtspCamera&) {
                       std::this_thread::sleep_for(300ms);
                       return Status().senderState == TALKLINE_SENDER_CONNECTING;
                     }},
        RtspStopCase{"options_never_answered", Stall("OPTIONS", 0), false, StalledAt("OPTIONS", false)},
        RtspStopCase{"options_one_byte_a_second", Stall("OPTIONS", 1000), false, StalledAt("OPTIONS", true)},
        RtspStopCase{"describe_never_answered", Stall("DESCRIBE", 0), false, StalledAt("DESCRIBE", false)},
        RtspStopCase{"describe_one_byte_a_second", Stall("DESCRIBE", 1000), false, StalledAt("DESCRIBE", true)},
        RtspStopCase{"setup_never_answered", Stall("SETUP", 0), false, StalledAt("SETUP", false)},
        RtspStopCase{"setup_one_byte_a_second", Stall("SETUP", 1000), false, StalledAt("SETUP", true)},
        RtspStopCase{"play_never_answered", Stall("PLAY", 0), false, StalledAt("PLAY", false)},
        RtspStopCase{"play_one_byte_a_second", Stall("PLAY", 1000), false, StalledAt("PLAY", true)},
        RtspStopCase{"streaming_interleaved", RtspStallScript{}, false,
                     [](const StallingRtspCamera& cam) { return cam.InterleavedBytes() >= 1600; }},
        RtspStopCase{"streaming_over_udp", OverUdp(), false,
                     [](const StallingRtspCamera& cam) { return cam.Datagrams() >= 10; }}),
    [](const ::testing::TestParamInfo<RtspStopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talkline
