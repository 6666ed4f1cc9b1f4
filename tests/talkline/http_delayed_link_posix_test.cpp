// HTTP talks across a link with a real delay (tests/talkline/support/
// delayed_link_posix.h): a Digest talk into camsim at 100 and 300 ms round
// trip logs in and delivers the audio exactly, and a stop during a connect
// to a camera that never answers ends both threads at once.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/talkline.h"
#include "talkline/talk/talk_status.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/support/child_process_posix.h"
#include "talkline/support/delayed_link_posix.h"
#include "talkline/support/notice_log.h"

namespace talkline {
namespace {

using talkline_test::ChildProcess;
using talkline_test::DelayedLink;
using Clock = std::chrono::steady_clock;

// Runs whole talks over a DelayedLink, with camsim started at its far end through FarCommand. The
// parameterised test queues a tone, starts the talk, follows it through g_talkCounters, stops the
// talk and then camsim, and compares the recording with the mu-law round trip of the left channel.
// The other test connects to kSilentAddress and times how soon a stop brings both stages to Ended.
// Both use the process-wide queue, so each drains it before starting a talk. WaitUntil polls every
// 2 ms, fine enough for the 100 ms limit measured with it.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A file that cannot be opened gives an empty vector, which the size check ahead of the sample
// loop turns into a test failure.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds the link, or says why this machine cannot (only a missing root
// skips: the tools come with ./dev).
#define OPEN_LINK_OR_SKIP(link, roundTripMs)                                  \
  do {                                                                        \
    if (geteuid() != 0) GTEST_SKIP() << "delayed links need root";            \
    std::string why;                                                          \
    ASSERT_TRUE((link).Open((roundTripMs), &why)) << why;                     \
  } while (0)

// The parameter is the round trip in milliseconds. TearDown also runs when the body is skipped or
// an ASSERT leaves it early, so the scratch directory is removed then too.
class DelayedLinkTalk : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/delayed-talk-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    while (g_packetQueue.Pop()) {
    }
  }
  void TearDown() override {
    for (const char* f : {"/password", "/out.wav"}) std::remove((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_P(DelayedLinkTalk, DigestTalkLogsInAndDeliversTheAudioExactly) {
  const int roundTripMs = GetParam();
  DelayedLink link;
  // This is a macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in.
  // Inside a helper function they would leave only the helper, and the test would run on without a
  // link.
  OPEN_LINK_OR_SKIP(link, roundTripMs);
  // Ten percent of slack is allowed, so 270 ms passes for 300. Without this check an undelayed
  // link would let the rest succeed while showing nothing about delay.
  EXPECT_GE(link.MeasuredRoundTripMs(), roundTripMs * 0.9) << "the link is not delayed";

  const std::string password = "c4m-Secret_77";
  std::ofstream(dir_ + "/password") << password << "\n";
  ChildProcess camsim;
  // Port 0 lets the system choose a free port, which camsim prints as its first line, so the talk
  // cannot start before that line is read.
  ASSERT_TRUE(camsim.Start(link.FarCommand({std::string(CAMTALK_BIN_DIR) + "/camsim", "--http",
                                            std::string(DelayedLink::kFarAddress) + ":0", "--user", "admin",
                                            "--password-file", dir_ + "/password", "--realm", "cam", "--codec",
                                            "mulaw", "--wav", dir_ + "/out.wav"})));
  std::string portLine;
  ASSERT_TRUE(camsim.ReadLine(&portLine)) << "camsim printed no port";
  const int port = std::stoi(portLine);

  // Five 100 ms packets of a tone, queued before the talk starts.
  std::vector<int16_t> left;
  for (int p = 0; p < 5; ++p) {
    auto packet = std::make_unique<Packet>();
    for (int i = 0; i < 800; ++i) {
      const int n = p * 800 + i;
      const int16_t l = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * n / 8000.0)));
      left.push_back(l);
      // The right channel is the left one negated, so a talk that sent the wrong channel would
      // fail the comparison. The negation fits in 16 bits because the tone peaks at 12000.
      for (int16_t v : {l, static_cast<int16_t>(-l)}) {
        packet->Append(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
        packet->Append(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
      }
    }
    g_packetQueue.Push(std::move(packet));
  }

  talkline_test::NoticeLog notices;
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  AudioRecord_SendClient2(1, DelayedLink::kFarAddress, port, 0, 0, 0, u"", "admin", password.c_str());
  // Five packets of 800 frames make 4000 mu-law bytes. The counter tells what was sent, not what
  // has arrived at the far end.
  ASSERT_TRUE(WaitUntil([] { return g_talkCounters.bytesSent.load() >= 4000; }, 30000))
      << "sent " << g_talkCounters.bytesSent.load() << ", sender end " << g_talkCounters.senderEnd.load();
  EXPECT_EQ(g_talkCounters.authenticated.load(), 1);
  // Audio already counted as sent may still be on its way, so the pause grows with the delay: 500
  // ms at a round trip of 100 and 900 ms at 300.
  std::this_thread::sleep_for(std::chrono::milliseconds(300 + 2 * roundTripMs));
  AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitUntil([] { return AreAllThreadsStop() == 1; }, 15000));
  // Shows that the sender ended because of the stop call and not through a failure that happened
  // to come at the same time.
  EXPECT_EQ(g_talkCounters.senderEnd.load(), static_cast<int32_t>(SenderEnd::Stopped));
  const uint64_t sent = g_talkCounters.bytesSent.load();

  // camsim sees the close a link's delay later.
  std::this_thread::sleep_for(std::chrono::milliseconds(roundTripMs + 200));
  const int status = camsim.Stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status)) << camsim.Stderr();
  EXPECT_NE(camsim.Stdout().find("connections=2 auth=ok body_bytes=" + std::to_string(sent) + " "),
            std::string::npos)
      << camsim.Stdout() << camsim.Stderr();
  EXPECT_TRUE(notices.Texts(0).empty()) << "no message box for a talk that worked";

  const std::vector<uint8_t> wav = ReadFile(dir_ + "/out.wav");
  // This guards the indexing below: 44 header bytes and 4000 samples of 2 bytes need at least 8044
  // bytes.
  ASSERT_GE(wav.size(), 44u + 2 * left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    // The cast back to 16 bits restores the sign: bytes FE FF combine to 0xFFFE, which becomes -2.
    const int16_t got = static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
    ASSERT_EQ(got, MuLawToLinear(LinearToMuLaw(left[i]))) << "sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(RoundTrips, DelayedLinkTalk, ::testing::Values(100, 300),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The suffix makes the cases appear as 100ms and 300ms. Test names may
                           // hold only letters, digits and underscores, and must differ within the
                           // suite.
                           return std::to_string(info.param) + "ms";
                         });

// A camera that never answers: the connect waits (well past the 32 ms send
// time-out of the talk's socket) until the stop, and the stop ends both
// threads within 100 ms, without a message box.
TEST(DelayedLinkStop, StopDuringAConnectToASilentCameraEndsBothThreadsAtOnce) {
  DelayedLink link;
  OPEN_LINK_OR_SKIP(link, 100);
  // This test has no fixture, so it drains the queue itself.
  while (g_packetQueue.Pop()) {
  }
  talkline_test::NoticeLog notices;
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  AudioRecord_SendClient2(1, DelayedLink::kSilentAddress, 80, 0, 0, 0, u"", "admin", "pw");
  // The start call returned 1 s after the capture began; the sender connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // Without this check, a sender that had already given up would make the stop look instant, and
  // the timing below would prove nothing.
  ASSERT_EQ(g_talkCounters.senderStage.load(), static_cast<int32_t>(SenderStage::Connecting))
      << "the connect gave up early, end " << g_talkCounters.senderEnd.load();
  // Taken before the stop call, so time spent inside that call counts towards the 100 ms as well.
  const auto stopAt = Clock::now();
  AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  // The 5 s only bounds a hang; the real limit is checked on the measured time below. Both stages
  // are required as well as AreAllThreadsStop, so that the time covers each thread reaching its
  // end.
  ASSERT_TRUE(WaitUntil([] { return AreAllThreadsStop() == 1 &&
                                    g_talkCounters.senderStage.load() == static_cast<int32_t>(SenderStage::Ended) &&
                                    g_talkCounters.captureStage.load() == static_cast<int32_t>(CaptureStage::Ended); },
                        5000));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAt);
  EXPECT_LT(took.count(), 100) << "both threads ended " << took.count() << " ms after the stop";
  EXPECT_EQ(g_talkCounters.senderEnd.load(), static_cast<int32_t>(SenderEnd::Stopped));
  EXPECT_TRUE(notices.Texts(0).empty()) << "a stopped connect is no failure to show";
}

}  // namespace
}  // namespace talkline
