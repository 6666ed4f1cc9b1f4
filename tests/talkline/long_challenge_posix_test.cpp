// A Digest challenge longer than the answer's 2044-byte bound: the read
// marks it cut when the bound falls inside one of its quoted values, and the
// HTTP sender then ends the talk with its own end reason and a debug line
// instead of sending a login that cannot succeed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "include/talkline.h"
#include "talkline/support/notice_log.h"
#include "talkline/support/stalling_camera_posix.h"
#include "talkline/talk/talk_status.h"
#include "talkline/talk/worker_threads.h"
#include "talkline/transport/http_channel.h"

namespace talkline {
namespace {

// Tests an over-long Digest challenge at two levels: the header reader alone, fed from memory, and
// a whole talk against a local camera. The in-memory source hands out one byte per call, and the
// test then looks at the cut mark left in the challenge. The talk test starts a real sender, polls
// its status until it has ended, and stops the talk and waits for the workers before it judges the
// result.
class Bytes : public AnswerSource {
 public:
  explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}
  int Poll() override { return 1; }
  int RecvOneOrTimeout(uint8_t* byte) override {
    if (at_ >= bytes_.size()) return -1;
    *byte = static_cast<uint8_t>(bytes_[at_++]);
    return 1;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

const std::string kStatus = "HTTP/1.1 401 Unauthorized\r\n";

TEST(LongChallenge, CutOnlyWhenTheBoundFallsInsideAValue) {
  struct Case {
    const char* name;
    std::string answer;
    bool cut;
  };
  // In the filler case the status line and the challenge take 27 + 63 = 90 bytes, so the bound
  // falls inside X-Filler and the challenge is whole.
  const Case cases[] = {
      {"nonce_of_10000", kStatus + "WWW-Authenticate: Digest realm=\"cam\", nonce=\"" + std::string(10000, 'n') +
                             "\", qop=\"auth\"\r\n\r\n", true},
      {"realm_of_3000", kStatus + "WWW-Authenticate: Digest realm=\"" + std::string(3000, 'r') + "\"\r\n\r\n", true},
      {"whole_challenge_then_long_filler",
       kStatus + "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\"\r\nX-Filler: " +
           std::string(3000, 'x') + "\r\n\r\n", false},
      {"short_challenge", kStatus + "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\"\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    Bytes source(c.answer);
    DigestChallenge challenge;
    // The read returns 0 for a cut challenge too; only the mark tells the two apart.
    EXPECT_EQ(ReadResponseHeader(source, challenge), 0) << c.name;
    EXPECT_EQ(challenge.cut, c.cut) << c.name;
  }
}

TEST(LongChallenge, TheTalkEndsWithItsReasonAndADebugLine) {
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  talkline_test::NoticeLog log;
  talkline_test::StallingCamera camera({talkline_test::StallScript{
      kStatus + "WWW-Authenticate: Digest realm=\"cam\", nonce=\"" + std::string(10000, 'n') + "\"\r\n\r\n", 0, true}});
  ASSERT_TRUE(camera.Listening());
  AudioRecord_SendClient2(1, "127.0.0.1", camera.Port(), 0, 0, 0, nullptr, "admin", "secret");
  talkline_talk_status s{};
  // Waits at most about 500 times 20 ms, or 10 s. If the sender has not ended by then, the test
  // still stops the talk and fails on the state below.
  for (int i = 0; i < 500; ++i) {
    s.size = sizeof s;
    AudioRecord_GetTalkStatus(&s);
    if (s.senderState == TALKLINE_SENDER_ENDED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitForWorkers(20000));
  // The status was last read before the stop call, so the end reason cannot come from that call.
  EXPECT_EQ(s.senderState, TALKLINE_SENDER_ENDED);
  EXPECT_EQ(s.senderEnd, TALKLINE_END_CHALLENGE_TOO_LONG);
  EXPECT_EQ(camera.Requests(), 1u) << "no login was sent from the cut challenge";
  EXPECT_TRUE(log.Mentions("does not fit the 2044 bytes"));
}

}  // namespace
}  // namespace talkline
