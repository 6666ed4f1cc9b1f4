// talkline-talk stopped with SIGINT while the misbehaving camera of
// tests/e2e/bad_camera.py holds the talk in one state: it must end within
// 1 s of the signal. (What the tool says for each of the camera's modes is
// in the table of talkline_talk_answers_test.cpp.)
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/support/bad_camera.h"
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

// SIGINT 3 s into a talk without end, while the camera holds it in one state.
class BadCameraInterrupt : public ::testing::TestWithParam<const char*> {};

TEST_P(BadCameraInterrupt, EndsWithinASecondOfTheSignal) {
  if (!BadCamera::Available()) GTEST_SKIP() << "no /usr/bin/python3";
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
