// Worker threads: the live count, a start while an earlier talk's threads
// still run, and the stop-and-wait at unload (process exit runs the same
// teardown as dlclose).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "talkline.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/worker_threads.h"

namespace talkline {
namespace {

using namespace std::chrono_literals;

std::atomic<bool> g_release{false};
std::atomic<int> g_entered{0};
char g_hostSeen[sizeof g_talkParams.host];

// Runs until released by the test.
uint32_t HeldWorker(void*) {
  g_entered.fetch_add(1);
  while (!g_release.load()) std::this_thread::sleep_for(1ms);
  return 0;
}

// A worker that behaves: ends once the run flag is cleared, but only after a
// while, reading TalkParams to the end.
uint32_t SlowToStopWorker(void* params) {
  g_entered.fetch_add(1);
  while (g_talkState.runFlag.load() != 0) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(300ms);
  std::memcpy(g_hostSeen, static_cast<TalkParams*>(params)->host, sizeof g_hostSeen);
  return 0;
}

void WaitEntered(int n) {
  while (g_entered.load() < n) std::this_thread::sleep_for(1ms);
}

class WorkerThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
    g_release = false;
    g_entered = 0;
    std::memset(g_hostSeen, 0, sizeof g_hostSeen);
  }
  void TearDown() override {
    g_release = true;
    g_talkState.runFlag = 0;
    EXPECT_TRUE(WaitForWorkers(10000));
    AudioRecord_SetNoticeHandler(nullptr, nullptr);
  }
};

TEST_F(WorkerThreadsTest, CountCoversTheWholeRunOfEachThread) {
  EXPECT_FALSE(TalkRuns());
  StartWorker(HeldWorker, "first");
  StartWorker(HeldWorker, "second");
  WaitEntered(2);
  EXPECT_EQ(g_liveWorkers.load(), 2);
  EXPECT_TRUE(TalkRuns());
  EXPECT_FALSE(WaitForWorkers(50));
  g_release = true;
  EXPECT_TRUE(WaitForWorkers(10000));
  EXPECT_EQ(g_liveWorkers.load(), 0);
  EXPECT_FALSE(TalkRuns());
}

TEST_F(WorkerThreadsTest, StartWaitsForTheEarlierTalksThreads) {
  std::strcpy(g_talkParams.host, "earlier");
  g_talkState.runFlag = 1;
  StartWorker(SlowToStopWorker, "earlier");
  WaitEntered(1);
  AudioRecord_SendClient(1, "127.0.0.1", 80, 0, 0, 0, u"");  // a real talk: loopback only
  // The earlier thread still read its own parameters when it ended.
  EXPECT_STREQ(g_hostSeen, "earlier");
  EXPECT_STREQ(g_talkParams.host, "127.0.0.1");
  EXPECT_EQ(g_talkState.runFlag.load(), 1);
}

std::vector<std::string> g_debugLines;
void KeepDebugLines(int kind, const char*, const char* text, void*) {
  if (kind == TALKLINE_NOTICE_DEBUG) g_debugLines.push_back(text);
}

TEST_F(WorkerThreadsTest, StartIsRefusedWhenTheEarlierThreadsDoNotEnd) {
  g_debugLines.clear();
  AudioRecord_SetNoticeHandler(KeepDebugLines, nullptr);
  std::strcpy(g_talkParams.host, "earlier");
  g_talkParams.port = 7;
  g_talkState.runFlag = 1;
  StartWorker(HeldWorker, "stuck");
  WaitEntered(1);
  AudioRecord_SendClient2(1, "127.0.0.1", 80, 0, 0, 0, u"", "user", "password");  // waits its 5 s, then gives up
  EXPECT_STREQ(g_talkParams.host, "earlier");
  EXPECT_EQ(g_talkParams.port, 7);
  EXPECT_STRNE(g_credentials.userName, "user");
  EXPECT_EQ(g_talkState.runFlag.load(), 0) << "the earlier talk was asked to stop";
  ASSERT_EQ(g_debugLines.size(), 1u);
  EXPECT_NE(g_debugLines[0].find("refused"), std::string::npos) << g_debugLines[0];
}

// Process exit runs the library's teardown: a running talk is stopped and
// its threads are waited for before the storage they use goes away.
TEST(WorkerThreadsDeathTest, TeardownStopsTheTalkAndWaits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_talkState.runFlag = 1;
        StartWorker(
            [](void*) -> uint32_t {
              while (g_talkState.runFlag.load() != 0) std::this_thread::sleep_for(1ms);
              std::this_thread::sleep_for(200ms);
              std::fputs("worker left\n", stderr);
              return 0;
            },
            "worker");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "worker left");
}

}  // namespace
}  // namespace talkline
