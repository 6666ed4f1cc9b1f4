// A camera given by name whose DNS server never answers: in a network and
// mount namespace of the test's own, the resolver asks a server on
// 127.0.0.1 that takes the query and stays silent. The UDP and the RTSP
// sender are stopped while they wait for the name, and both worker threads
// must have returned within 100 ms (the sanitizer builds, which run slower
// and many at once, within 2 s). Left alone, the look-up gives up after its
// own bound with a clear end, long before the resolver would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "include/talkline.h"
#include "talkline/support/private_network_posix.h"
#include "talkline/support/scratch_dir.h"
#include "talkline/support/stop_bound.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/worker_threads.h"
#include "talkline/transport/socket_services.h"

namespace talkline {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using talkline_test::kStopBound;
using talkline_test::WaitUntil;
using talkline_test::SilentDnsServer;

// The resolver alone would wait this long per attempt for the silent server.
constexpr int kResolverTimeoutS = 30;

talkline_talk_status Status() {
  talkline_talk_status s;
  std::memset(&s, 0, sizeof s);
  s.size = sizeof s;
  AudioRecord_GetTalkStatus(&s);
  return s;
}

// The namespaces, once per process: the mount namespace can only be made
// while the process has a single thread.
bool EnterOnce(std::string* why) {
  static talkline_test::ScratchDir dir;
  static std::string reason;
  static const bool entered = talkline_test::EnterPrivateNetwork(true, &reason) &&
                              talkline_test::UseLoopbackResolver(dir.Path(), kResolverTimeoutS, 1, &reason);
  *why = reason;
  return entered;
}

struct LookupCase {
  const char* name;
  std::function<void()> start;
  std::function<void()> stop;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class NameLookupStop : public ::testing::TestWithParam<LookupCase> {
 protected:
  void SetUp() override {
    std::string why;
    if (!EnterOnce(&why)) GTEST_SKIP() << why;
    ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  }
  void TearDown() override {
    GetParam().stop();
    EXPECT_TRUE(WaitForWorkers(20000));
  }
};

TEST_P(NameLookupStop, EndsBothThreadsWithinTheBound) {
  const LookupCase& c = GetParam();
  SilentDnsServer dns;
  ASSERT_TRUE(dns.Listening());
  c.start();
  ASSERT_TRUE(WaitUntil([&] { return dns.Queries() >= 1; }, 15s)) << "the resolver never asked the server";
  std::this_thread::sleep_for(50ms);  // the query is out; the sender waits for its answer
  ASSERT_TRUE(TalkRuns());
  ASSERT_EQ(Status().senderState, TALKLINE_SENDER_CONNECTING);
  const auto stop = Clock::now();
  c.stop();
  ASSERT_TRUE(WaitUntil([] { return !TalkRuns(); }, 60s)) << "the worker threads never ended";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stop);
  RecordProperty("stop_ms", static_cast<int>(took.count()));
  std::printf("both threads ended %lld ms after the stop call\n", static_cast<long long>(took.count()));
  EXPECT_LE(took, kStopBound) << "both threads ended " << took.count() << " ms after the stop call";
  const talkline_talk_status s = Status();
  EXPECT_EQ(s.senderState, TALKLINE_SENDER_ENDED);
  EXPECT_EQ(s.senderEnd, TALKLINE_END_STOPPED);
  EXPECT_EQ(AreAllThreadsStop(), 1);
}

// Not stopped: the look-up ends at its bound, as a connect failure.
TEST_P(NameLookupStop, GivesUpAtItsBound) {
  const LookupCase& c = GetParam();
  SilentDnsServer dns;
  ASSERT_TRUE(dns.Listening());
  const auto start = Clock::now();
  c.start();
  ASSERT_TRUE(WaitUntil([] { return Status().senderState == TALKLINE_SENDER_ENDED; }, 25s))
      << "the look-up did not give up";
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_GE(took.count(), static_cast<long long>(kLookupTimeoutMs) - 100);
  EXPECT_LT(took.count(), kResolverTimeoutS * 1000);
  EXPECT_GE(dns.Queries(), 1);
  EXPECT_EQ(Status().senderEnd, TALKLINE_END_CONNECT_FAILED);
}

INSTANTIATE_TEST_SUITE_P(
    Senders, NameLookupStop,
    ::testing::Values(
        LookupCase{"udp", [] { AudioRecord_SendClient(1, "camera.example.test", 5004, 0, 0, 0, nullptr); },
                   [] { AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr); }},
        LookupCase{"rtsp", [] { AudioRecord_SendClientRtsp(1, "rtsp://camera.example.test:8554/live", "admin", "secret"); },
                   [] { AudioRecord_SendClientRtsp(0, nullptr, nullptr, nullptr); }}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talkline
