// talkline-talk stopped with SIGINT while the misbehaving camera of
// tests/e2e/bad_camera.py holds the talk in one state (over HTTP and RTSP),
// or while the camera's host name finds no answer: it must end within 1 s
// of the signal. (What the tool says for each of the camera's modes is
// in the table of talkline_talk_answers_test.cpp.)
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/bad_camera.h"
#include "e2e/support/process.h"
#include "talkline/support/private_network_posix.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlack = 3.0;  // the sanitized tools run slower, many at once
#else
constexpr double kSlack = 1.0;
#endif

struct InterruptCase {
  const char* mode;  // bad_camera.py's
  bool rtsp;         // --rtsp rather than --http
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.mode; }

// Waits 3 s into the talk, sends SIGINT, and checks the tool ended within the bound.
void ExpectInterruptEndsIt(Background& talk) {
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(talk.Running()) << talk.Output();
  const auto signalled = Clock::now();
  RunResult r = talk.Stop(SIGINT, 0ms);
  const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
  std::printf("talkline-talk ended %.3f s after SIGINT\n", took);
  EXPECT_FALSE(r.timedOut) << r.err;
  EXPECT_LE(took, kSlack) << "ended " << took << " s after SIGINT\n" << r.err;
  EXPECT_EQ(r.err.find("did not end"), std::string::npos) << r.err;
}

// SIGINT 3 s into a talk without end, while the camera holds it in one state.
class BadCameraInterrupt : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(BadCameraInterrupt, EndsWithinASecondOfTheSignal) {
  if (!BadCamera::Available()) GTEST_SKIP() << "no /usr/bin/python3";
  const InterruptCase& c = GetParam();
  BadCamera camera;
  ASSERT_TRUE(camera.Start(c.mode));
  Background talk;
  std::vector<std::string> args = {Tool("talkline-talk")};
  if (c.rtsp) {
    args.insert(args.end(), {"--rtsp", "rtsp://" + camera.Address() + "/live"});
  } else {
    args.insert(args.end(), {"--http", camera.Address()});
  }
  args.insert(args.end(), {"--user", "admin", "--tone", "440"});
  ASSERT_TRUE(talk.Start(args, {{"TALKLINE_PASSWORD", "secret"}}));
  ExpectInterruptEndsIt(talk);
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, BadCameraInterrupt,
    ::testing::Values(InterruptCase{"never_answers", false}, InterruptCase{"one_byte_a_second", false},
                      InterruptCase{"stops_reading", false}, InterruptCase{"status_403", false},
                      InterruptCase{"never_accepts", false}, InterruptCase{"never_accepts", true},
                      InterruptCase{"rtsp_options_silent", true}, InterruptCase{"rtsp_options_one_byte_a_second", true},
                      InterruptCase{"rtsp_describe_silent", true},
                      InterruptCase{"rtsp_describe_one_byte_a_second", true}, InterruptCase{"rtsp_setup_silent", true},
                      InterruptCase{"rtsp_setup_one_byte_a_second", true}, InterruptCase{"rtsp_play_silent", true},
                      InterruptCase{"rtsp_play_one_byte_a_second", true}, InterruptCase{"rtsp_streaming", true},
                      InterruptCase{"rtsp_udp", true}, InterruptCase{"rtsp_stops_reading", true}),
    [](const ::testing::TestParamInfo<InterruptCase>& info) {
      return std::string(info.param.rtsp ? "rtsp_" : "http_") +
             (std::string(info.param.mode).rfind("rtsp_", 0) == 0 ? info.param.mode + 5 : info.param.mode);
    });

// SIGINT while the library (UDP, RTSP) or the tool (HTTP) waits for the
// camera's host name: in a network
// and mount namespace of the test's own, whose resolver asks a DNS server on
// 127.0.0.1 that never answers.
bool EnterOnce(std::string* why) {
  static std::string dir = [] {
    char name[] = "/tmp/bad-camera-dns-XXXXXX";
    return std::string(mkdtemp(name) ? name : "");
  }();
  static std::string reason;
  static const bool entered = !dir.empty() && talkline_test::EnterPrivateNetwork(true, &reason) &&
                              talkline_test::UseLoopbackResolver(dir, 30, 1, &reason);
  *why = dir.empty() ? "no temporary directory" : reason;
  return entered;
}

class NameLookupInterrupt : public ::testing::TestWithParam<const char*> {};

TEST_P(NameLookupInterrupt, EndsWithinASecondOfTheSignal) {
  std::string why;
  if (!EnterOnce(&why)) GTEST_SKIP() << why;
  talkline_test::SilentDnsServer dns;
  ASSERT_TRUE(dns.Listening());
  const std::string mode = GetParam();
  std::vector<std::string> args = {Tool("talkline-talk")};
  if (mode == "rtsp") {
    args.insert(args.end(), {"--rtsp", "rtsp://camera.example.test:8554/live"});
  } else if (mode == "http") {  // looked up by the tool itself, before the talk starts
    args.insert(args.end(), {"--http", "camera.example.test:80"});
  } else {
    args.insert(args.end(), {"--udp", "camera.example.test:5004"});
  }
  args.insert(args.end(), {"--tone", "440"});
  Background talk;
  ASSERT_TRUE(talk.Start(args, {}));
  ExpectInterruptEndsIt(talk);
  EXPECT_GE(dns.Queries(), 1) << "the resolver never asked the server";
}

INSTANTIATE_TEST_SUITE_P(Senders, NameLookupInterrupt, ::testing::Values("udp", "rtsp", "http"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace e2e
