// talkline-talk against a camera that misbehaves in every way the table
// lists (tests/e2e/bad_camera.py plays it): each case with the exit code,
// the words the tool must say, and the time the whole run may take. A
// second table stops the talk with SIGINT while the camera stalls it; the
// tool must end within 1 s of the signal.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/support/process.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlack = 3.0;  // the sanitized tools run slower, many at once
#else
constexpr double kSlack = 1.0;
#endif

const std::string kScript = std::string(CAMTALK_SOURCE_DIR) + "/tests/e2e/bad_camera.py";

// The bad camera, on a free port it prints first.
class BadCamera {
 public:
  bool Start(const std::string& mode) {
    if (!bg_.Start({"/usr/bin/python3", kScript, mode})) return false;
    for (int i = 0; i < 400 && port_ == 0; ++i) {
      std::string out = bg_.Output();
      size_t eol = out.find('\n');
      if (eol != std::string::npos) port_ = std::atoi(out.substr(0, eol).c_str());
      if (!bg_.Running()) break;
      std::this_thread::sleep_for(25ms);
    }
    return port_ > 0;
  }
  ~BadCamera() { bg_.Stop(SIGKILL, 0ms); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  Background bg_;
  int port_ = 0;
};

struct BadAnswer {
  const char* mode;
  int exitCode;
  const char* says;  // in the tool's standard error
  double seconds;    // the whole run of a 3 s talk (its start call takes 1 s)
};

void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.mode; }

class BadCameraTalk : public ::testing::TestWithParam<BadAnswer> {};

TEST_P(BadCameraTalk, EndsWithTheRightReasonInTime) {
  const BadAnswer& c = GetParam();
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  BadCamera camera;
  ASSERT_TRUE(camera.Start(c.mode));
  const auto start = Clock::now();
  RunResult r = Execute({Tool("talkline-talk"), "--http", camera.Address(), "--user", "admin", "--tone", "440",
                         "--seconds", "3"},
                        60s, {{"TALKLINE_PASSWORD", "secret"}});
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_LE(took, c.seconds + kSlack) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BadCameraTalk,
    ::testing::Values(
        BadAnswer{"never_answers", 0, "talk ended", 5.0},  // silence is taken as acceptance
        BadAnswer{"ok_then_close", 1, "closed the connection", 5.0},
        BadAnswer{"challenge_forever", 1, "refused", 2.0},
        BadAnswer{"long_nonce", 1, "refused", 2.0},
        BadAnswer{"huge_header", 1, "refused", 2.0},
        BadAnswer{"garbage", 1, "refused", 2.0},
        BadAnswer{"close_mid_status", 1, "refused", 2.0},
        BadAnswer{"reset_mid_stream", 1, "closed the connection", 5.0},
        // Loopback's send buffers take minutes of audio before a camera that
        // stops reading fills them: within the talk it looks like any other.
        BadAnswer{"stops_reading", 0, "talk ended", 5.0},
        BadAnswer{"one_byte_a_second", 1, "nothing was sent", 5.0},
        BadAnswer{"status_403", 0, "talk ended", 5.0},
        BadAnswer{"status_404", 0, "talk ended", 5.0},
        BadAnswer{"status_500", 0, "talk ended", 5.0}),
    [](const ::testing::TestParamInfo<BadAnswer>& info) { return std::string(info.param.mode); });

// SIGINT 3 s into a talk without end, while the camera holds it in one state.
class BadCameraInterrupt : public ::testing::TestWithParam<const char*> {};

TEST_P(BadCameraInterrupt, EndsWithinASecondOfTheSignal) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  BadCamera camera;
  ASSERT_TRUE(camera.Start(GetParam()));
  Background talk;
  ASSERT_TRUE(talk.Start({Tool("talkline-talk"), "--http", camera.Address(), "--user", "admin", "--tone", "440"},
                         {{"TALKLINE_PASSWORD", "secret"}}));
  std::this_thread::sleep_for(3s);
  ASSERT_TRUE(talk.Running()) << talk.Output();
  const auto signalled = Clock::now();
  RunResult r = talk.Stop(SIGINT, 0ms);
  const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
  EXPECT_FALSE(r.timedOut) << r.err;
  EXPECT_LE(took, kSlack) << "ended " << took << " s after SIGINT\n" << r.err;
  EXPECT_EQ(r.err.find("did not end"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Stalls, BadCameraInterrupt,
                         ::testing::Values("never_answers", "one_byte_a_second", "stops_reading", "status_403"));

}  // namespace
}  // namespace e2e
