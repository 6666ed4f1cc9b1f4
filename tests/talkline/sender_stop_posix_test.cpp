// A stop call is honoured in every state of the HTTP sender: the camera
// stalls the talk in one state (answering one byte a second, not at all,
// the Digest answer one byte a second, no longer reading the body), the talk is
// stopped there, and both worker threads must have returned within 100 ms
// (the sanitizer builds, which run slower and many at once, within 2 s).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "include/talkline.h"
#include "talkline/platform/audio_backend.h"
#include "talkline/platform/virtual_backend.h"
#include "talkline/support/stalling_camera_posix.h"
#include "talkline/support/stop_bound.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "talkline/talk/worker_threads.h"

namespace talkline {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using talkline_test::kStopBound;
using talkline_test::WaitUntil;
using talkline_test::StallingCamera;
using talkline_test::StallScript;

const char kChallenge[] =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\"\r\n\r\n";
const char kAccepted[] = "HTTP/1.1 200 OK\r\n\r\n";

struct StallCase {
  const char* name;
  std::vector<StallScript> scripts;
  // True once the sender is stalled where the case wants it.
  std::function<bool(const StallingCamera&)> stalled;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class SenderStop : public ::testing::TestWithParam<StallCase> {
 protected:
  void SetUp() override { ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1); }
  void TearDown() override {
    AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_TRUE(WaitForWorkers(20000));
  }
};

TEST_P(SenderStop, EndsBothThreadsWithinTheBound) {
  const StallCase& c = GetParam();
  StallingCamera camera(c.scripts);
  ASSERT_TRUE(camera.Listening());
  AudioRecord_SendClient2(1, "127.0.0.1", camera.Port(), 0, 0, 0, nullptr, "admin", "secret");
  ASSERT_TRUE(WaitUntil([&] { return c.stalled(camera); }, 15s)) << "the sender never reached the stall";
  ASSERT_TRUE(TalkRuns());
  const auto stop = Clock::now();
  AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitUntil([] { return !TalkRuns(); }, 30s)) << "the worker threads never ended";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop);
  EXPECT_LE(took, kStopBound) << "both threads ended " << took.count() << " ms after the stop call";
  talkline_talk_status s{};
  s.size = sizeof s;
  AudioRecord_GetTalkStatus(&s);
  EXPECT_EQ(s.senderState, TALKLINE_SENDER_ENDED);
  EXPECT_EQ(AreAllThreadsStop(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, SenderStop,
    ::testing::Values(
        // The first answer, one byte a second: stopped after its first bytes.
        StallCase{"answer_one_byte_a_second", {StallScript{kChallenge, 1000}},
                  [](const StallingCamera& cam) { return cam.AnswerBytesSent() >= 2; }},
        // No answer yet: stopped while the sender polls for one.
        StallCase{"answer_not_yet_begun", {StallScript{"", 0}},
                  [](const StallingCamera& cam) { return cam.Requests() >= 1; }},
        // A challenge at once, then the Digest request's answer one byte a second.
        StallCase{"digest_answer_one_byte_a_second",
                  {StallScript{kChallenge, 0, true}, StallScript{kChallenge, 1000}},
                  [](const StallingCamera& cam) { return cam.Requests() >= 2 && cam.AnswerBytesSent() >= 2; }},
        // Streaming into a camera that has stopped reading.
        StallCase{"camera_stops_reading", {StallScript{kAccepted, 0, false, false}},
                  [](const StallingCamera& cam) {
                    talkline_talk_status s{};
                    s.size = sizeof s;
                    AudioRecord_GetTalkStatus(&s);
                    return cam.Requests() >= 1 && (s.bytesSent >= 12000 || s.senderState == TALKLINE_SENDER_ENDED);
                  }},
        // Streaming into a camera that reads.
        StallCase{"streaming", {StallScript{kAccepted, 0}},
                  [](const StallingCamera& cam) { return cam.BodyBytes() >= 1600; }}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// The capture's own waits, and the UDP sender: a UDP talk (to a port nobody
// reads; its datagrams are lost) stopped while the capture recovers from a
// lost device, and while it streams.
struct UdpStopCase {
  const char* name;
  VirtualFaults faults;
  int captureState;  // the state the stop finds the capture in
};

void PrintTo(const UdpStopCase& c, std::ostream* os) { *os << c.name; }

class UdpAndCaptureStop : public ::testing::TestWithParam<UdpStopCase> {
 protected:
  void TearDown() override {
    AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
    EXPECT_TRUE(WaitForWorkers(20000));
    ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  }
};

TEST_P(UdpAndCaptureStop, EndsBothThreadsWithinTheBound) {
  const UdpStopCase& c = GetParam();
  InstallAudioBackend(MakeVirtualBackend("silence", c.faults));
  AudioRecord_SendClient(1, "127.0.0.1", 9, 0, 0, 0, nullptr);
  talkline_talk_status s{};
  ASSERT_TRUE(WaitUntil(
      [&] {
        s.size = sizeof s;
        AudioRecord_GetTalkStatus(&s);
        return s.captureState == c.captureState && s.senderState == TALKLINE_SENDER_STREAMING;
      },
      15s))
      << "capture state " << s.captureState << ", sender state " << s.senderState;
  const auto stop = Clock::now();
  AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(WaitUntil([] { return !TalkRuns(); }, 30s)) << "the worker threads never ended";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop);
  EXPECT_LE(took, kStopBound) << "both threads ended " << took.count() << " ms after the stop call";
}

VirtualFaults LostAfter(int64_t ms) {
  VirtualFaults f;
  f.lostAfterMs = ms;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    States, UdpAndCaptureStop,
    ::testing::Values(UdpStopCase{"capture_recovering", LostAfter(1200), TALKLINE_CAPTURE_RECOVERING},
                      UdpStopCase{"udp_streaming", VirtualFaults{}, TALKLINE_CAPTURE_CAPTURING}),
    [](const ::testing::TestParamInfo<UdpStopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talkline
