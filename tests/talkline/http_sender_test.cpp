// The HTTP sender thread against a scripted loopback camera, fed by pushing
// packets into the queue: what goes on the wire, the law, the connect
// sequence, a camera that hangs up, and the stop call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/talkline.h"
#include "talkline/codec/g711.h"
#include "talkline/support/notice_log.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "talkline/talk/worker_threads.h"
#include "talkline/transport/http_sender.h"
#include "tests/talkline/support/loopback_camera.h"

namespace talkline {
namespace {

using talkline_test::CameraReply;
using talkline_test::LoopbackCamera;
using talkline_test::NoticeLog;

// Runs HttpSenderThreadMain on a thread owned by the fixture, with no capture thread, and steers
// it through process-wide state: g_packetQueue supplies the audio, g_talkParams and g_credentials
// the target and login, and g_talkState.runFlag the stop. LoopbackCamera answers connections from
// a list of replies and keeps what it receives, which the tests compare with Encoded() of the
// frames they queued. That state must be reset before Start, and the thread must be joined before
// the next run changes it. Outcomes are read back from g_talkCounters.
const char kOk[] = "HTTP/1.1 200 OK\r\n\r\n";
// The realm and nonce here must match the Authorization header that the Digest test looks for in
// the second request.
const char kChallenge[] =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"n0nce\", "
    "opaque=\"op\"\r\n\r\n";

// left and right must be equally long, since MakePacket indexes both by the size of left.
struct Frames {
  std::vector<int16_t> left, right;
  size_t trailing = 0;  // bytes of a partial frame at the end
};

// A packet of stereo frames, left sample first, little-endian.
std::unique_ptr<Packet> MakePacket(const Frames& f) {
  auto p = std::make_unique<Packet>();
  auto put = [&](int16_t v) {
    p->Append(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
    p->Append(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  };
  for (size_t i = 0; i < f.left.size(); ++i) {
    put(f.left[i]);
    put(f.right[i]);
  }
  // One to three extra bytes stay short of a 4-byte stereo frame; four would form a whole frame
  // and add a sample to the body.
  for (size_t i = 0; i < f.trailing; ++i) p->Append(0x11);
  return p;
}

// Sums are formed as int and then narrowed, so start and step must keep the left values within 16
// bits. Ramp(10, 32767, -6000), for example, ends at 32767 - 54000 = -21233.
Frames Ramp(size_t n, int16_t start, int16_t step) {
  Frames f;
  for (size_t i = 0; i < n; ++i) {
    f.left.push_back(static_cast<int16_t>(start + static_cast<int>(i) * step));
    f.right.push_back(static_cast<int16_t>(-7777 + static_cast<int>(i)));  // never what the camera should get
  }
  return f;
}

// Builds the body the camera should receive: one byte per frame, from the left channel alone. An
// 800-frame packet of 3200 bytes thus becomes 800 bytes, and trailing bytes add nothing.
std::string Encoded(const Frames& f, bool aLaw) {
  std::string out;
  for (int16_t v : f.left) out.push_back(static_cast<char>(aLaw ? LinearToALaw(v) : LinearToMuLaw(v)));
  return out;
}

void DrainQueue() {
  while (g_packetQueue.Pop()) {
  }
}

// Returns as soon as pred holds, so a long time-out costs time only on failure. pred is called
// again on each poll and may have side effects; the hang-up test pushes packets from it.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int32_t Stage() { return g_talkCounters.senderStage.load(); }
int32_t EndReason() { return g_talkCounters.senderEnd.load(); }

class HttpSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DrainQueue();
    // An Ended stage left by the previous run would let Ended() succeed before the new thread had
    // done anything.
    ResetTalkCounters();
    g_talkState.runFlag = 1;
    g_talkState.senderAlive = 0;
    g_talkParams = TalkParams{};
    // string::copy adds no terminating zero, so the text relies on the freshly initialised struct
    // for it, and the length limit keeps the last byte free.
    std::string("127.0.0.1").copy(g_talkParams.host, sizeof g_talkParams.host - 1);
    g_credentials = Credentials{};
    std::string("admin").copy(g_credentials.userName, 39);
    std::string("pw").copy(g_credentials.password, 35);
  }
  void TearDown() override {
    // The flag is cleared before the join, because a sender that is still streaming would
    // otherwise keep join waiting. It is set again at the end so that the next user of the state
    // finds it running.
    g_talkState.runFlag = 0;
    if (sender_.joinable()) sender_.join();
    DrainQueue();
    g_talkState.runFlag = 1;
  }
  // The thread works from a pointer to the global parameters, so they are filled in before it is
  // created and must stay unchanged until it ends.
  void Start(uint16_t port, int32_t codec = 0, int32_t option = 0) {
    g_talkParams.port = port;
    g_talkParams.codec = codec;
    g_talkParams.codecOption = option;
    sender_ = std::thread([] { HttpSenderThreadMain(&g_talkParams); });
  }
  // Joining here makes the sender's last writes final for the checks that follow and frees sender_
  // for another Start in the same test. After a time-out the thread is left for TearDown to join.
  bool Ended(int timeoutMs = 10000) {
    bool ended = WaitUntil([] { return Stage() == static_cast<int32_t>(SenderStage::Ended); }, timeoutMs);
    if (ended && sender_.joinable()) sender_.join();
    return ended;
  }
  // A failed ASSERT returns from Stop only; the calling test goes on with its next line.
  void Stop() {
    g_talkState.runFlag = 0;
    ASSERT_TRUE(Ended());
  }
  std::thread sender_;
};

TEST_F(HttpSenderTest, QueuedPacketsGoFirstInOrderAsTheirLeftChannel) {
  LoopbackCamera camera({{kOk}});
  Frames a = Ramp(800, -16000, 40);  // one 100 ms capture cycle: 3200 bytes
  Frames b = Ramp(4, 300, 1000);
  b.trailing = 3;                    // a partial frame is ignored
  Frames c = Ramp(1, -5, 0);
  for (const Frames* f : {&a, &b, &c}) g_packetQueue.Push(MakePacket(*f));
  Start(camera.Port());

  const std::string early = Encoded(a, false) + Encoded(b, false) + Encoded(c, false);
  // The three packets give 800 + 4 + 1 = 805 bytes; the 3 trailing bytes of the second must not
  // appear among them.
  ASSERT_TRUE(camera.WaitForBody(0, early.size()));
  EXPECT_TRUE(WaitUntil([] { return g_talkState.senderAlive.load() == 1; }));
  EXPECT_EQ(Stage(), static_cast<int32_t>(SenderStage::Streaming));

  Frames d = Ramp(10, 32767, -6000);
  g_packetQueue.Push(MakePacket(d));
  ASSERT_TRUE(camera.WaitForBody(0, early.size() + 10));
  EXPECT_EQ(camera.Connection(0).body, early + Encoded(d, false));
  // The counters follow each write, which the camera may see first.
  EXPECT_TRUE(WaitUntil([] { return g_talkCounters.datagramsSent.load() >= 4u; }));
  EXPECT_EQ(g_talkCounters.bytesSent.load(), early.size() + 10);
  EXPECT_EQ(g_talkCounters.datagramsSent.load(), 4u) << "one write per packet";
  EXPECT_EQ(g_talkCounters.authenticated.load(), 0);

  Stop();
  EXPECT_EQ(g_talkState.senderAlive.load(), 0);
  EXPECT_EQ(EndReason(), static_cast<int32_t>(SenderEnd::Stopped));
  EXPECT_TRUE(camera.WaitForClosed(0)) << "the talk connection was closed";
}

TEST_F(HttpSenderTest, LawFollowsCodecAndOption) {
  struct Case {
    int32_t codec, option;
    bool aLaw;
    const char* answer;  // "" : the camera stays silent and so accepts
  };
  // Codec 0 takes A-law for a nonzero option, negative ones included, and mu-law for 0. Codec 1
  // stays with mu-law whatever the option.
  const Case cases[] = {
      {0, 0, false, kOk}, {0, 1, true, kOk}, {0, -3, true, ""}, {1, 0, false, kOk}, {1, 4, false, kOk},
  };
  Frames f = Ramp(64, -32000, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "codec " << c.codec << " option " << c.option);
    // Called by hand because the fixture runs it once per test, not per case. It sets the run flag
    // back to 1 after the Stop of the previous case and clears the counters.
    SetUp();
    LoopbackCamera camera({{c.answer}});
    g_packetQueue.Push(MakePacket(f));
    Start(camera.Port(), c.codec, c.option);
    ASSERT_TRUE(camera.WaitForBody(0, f.left.size()));
    EXPECT_EQ(camera.Connection(0).body, Encoded(f, c.aLaw));
    // If the two laws gave the same bytes for this ramp, the comparison above could not tell which
    // one was used.
    EXPECT_NE(Encoded(f, true), Encoded(f, false));
    Stop();
  }
}

TEST_F(HttpSenderTest, ChallengeLeadsToOneDigestRequestThenStreams) {
  LoopbackCamera camera({{kChallenge, true}, {kOk}});
  Frames f = Ramp(8, 100, 100);
  g_packetQueue.Push(MakePacket(f));
  Start(camera.Port());
  ASSERT_TRUE(camera.WaitForBody(1, 8));
  EXPECT_EQ(camera.Connection(1).body, Encoded(f, false));
  // No audio may go out on the challenged connection; the packet waits for the second one and
  // arrives there whole, 8 bytes for 8 frames.
  EXPECT_TRUE(camera.Connection(0).body.empty());
  EXPECT_NE(camera.Connection(1).request.find("Authorization: Digest username=\"admin\",realm=\"cam\",nonce=\"n0nce\""),
            std::string::npos);
  EXPECT_EQ(g_talkCounters.authenticated.load(), 1);
  Stop();
}

TEST_F(HttpSenderTest, FailedConnectSequenceEndsWithoutStreaming) {
  struct Case {
    const char* name;
    std::vector<CameraReply> replies;
    size_t connections;
    SenderEnd end;
    int32_t httpStatus;
  };
  // In the first case the one listed challenge meets both the plain and the Digest request. In the
  // last case the status 200 is already readable, but the header never ends, so the talk still
  // counts as refused.
  const Case cases[] = {
      {"challenged twice: never a third request", {{kChallenge, true}}, 2, SenderEnd::LoginRefused, 401},
      {"unparsable answer", {{"HTTP/1.1 401 Unauthorized\r\n\r\n", true}}, 1, SenderEnd::Refused, 401},
      {"closed during the answer", {{"HTTP/1.1 200", true}}, 1, SenderEnd::Refused, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    LoopbackCamera camera(c.replies);
    g_packetQueue.Push(MakePacket(Ramp(4, 0, 1)));
    Start(camera.Port());
    ASSERT_TRUE(Ended());
    // Waits 300 ms for one connection too many; the expected result is that it does not come. The
    // count after it then rules out too few.
    EXPECT_FALSE(camera.WaitForConnections(c.connections + 1, 300));
    EXPECT_EQ(camera.ConnectionCount(), c.connections);
    EXPECT_EQ(EndReason(), static_cast<int32_t>(c.end));
    EXPECT_EQ(g_talkCounters.httpStatus.load(), c.httpStatus);
    EXPECT_EQ(g_talkState.senderAlive.load(), 0);
    EXPECT_EQ(g_talkCounters.datagramsSent.load(), 0u);
    EXPECT_EQ(g_packetQueue.Count(), 1) << "the packet stays for the next talk";
    EXPECT_EQ(g_talkState.runFlag.load(), 1) << "the run flag is only read";
  }
}

TEST_F(HttpSenderTest, NoCameraShowsTheBoxAndEnds) {
  uint16_t dead;
  {
    // The camera is created only to obtain a port and is destroyed at the end of the block, so
    // nothing listens there when the sender connects.
    LoopbackCamera gone({CameraReply{}});
    dead = gone.Port();
  }
  NoticeLog log;
  Start(dead);
  ASSERT_TRUE(Ended());
  EXPECT_EQ(EndReason(), static_cast<int32_t>(SenderEnd::ConnectFailed));
  EXPECT_EQ(log.Texts(TALKLINE_NOTICE_ERROR_BOX),
            std::vector<std::string>{"Opening socket 127.0.0.1:" + std::to_string(dead) + " failed."});
}

TEST_F(HttpSenderTest, CameraHangingUpEndsTheSenderWithoutSigpipe) {
  LoopbackCamera camera({{kOk, false, 800}});
  NoticeLog log;
  Start(camera.Port());
  // Keep audio coming until a write fails; SIGPIPE would end this process.
  bool ended = WaitUntil([] {
    // A write after the peer has closed can still succeed until the reset arrives, so one packet
    // would not be enough. Topping up only below two packets keeps the queue from growing while
    // the sender is busy.
    if (g_packetQueue.Count() < 2) g_packetQueue.Push(MakePacket(Ramp(800, 0, 3)));
    return Stage() == static_cast<int32_t>(SenderStage::Ended);
  });
  ASSERT_TRUE(ended);
  // The wait above does not go through Ended(), so the join is done here, before the final values
  // are read.
  sender_.join();
  EXPECT_EQ(EndReason(), static_cast<int32_t>(SenderEnd::PeerClosed));
  EXPECT_EQ(g_talkState.senderAlive.load(), 0);
  auto lines = log.Texts(TALKLINE_NOTICE_DEBUG);
  ASSERT_EQ(lines.size(), 1u);
  // A broken pipe or a reset connection, in the platform's codes.
#if defined(_WIN32)
  const std::vector<std::string> peerGone = {"send() data failed! WSA error code=10053",
                                             "send() data failed! WSA error code=10054"};
#else
  const std::vector<std::string> peerGone = {"send() data failed! WSA error code=32",
                                             "send() data failed! WSA error code=104"};
#endif
  EXPECT_NE(std::find(peerGone.begin(), peerGone.end(), lines[0]), peerGone.end()) << lines[0];
  EXPECT_GE(g_talkCounters.bytesSent.load(), 800u);
}

TEST_F(HttpSenderTest, StopIsSeenWhileIdleAndWhileStreaming) {
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "streaming" : "idle");
    SetUp();
    LoopbackCamera camera({{kOk}});
    Start(camera.Port());
    ASSERT_TRUE(WaitUntil([] { return g_talkState.senderAlive.load() == 1; }));
    if (busy) {
      // Twenty packets hold two seconds of audio, and the stop follows once the first 800 bytes
      // have arrived, so it can fall while packets are still queued.
      for (int i = 0; i < 20; ++i) g_packetQueue.Push(MakePacket(Ramp(800, 0, 1)));
      ASSERT_TRUE(camera.WaitForBody(0, 800));
    }
    g_talkState.runFlag = 0;
    ASSERT_TRUE(Ended());
    EXPECT_EQ(g_talkState.senderAlive.load(), 0);
    EXPECT_EQ(EndReason(), static_cast<int32_t>(SenderEnd::Stopped));
    if (busy) {
      // Seven packets sent must leave 13 queued, for example. A packet taken from the queue and
      // then dropped at the stop would bring the sum to 19.
      EXPECT_EQ(g_talkCounters.datagramsSent.load() + static_cast<uint64_t>(g_packetQueue.Count()), 20u)
          << "every packet was either sent whole or left in the queue";
    }
  }
}

}  // namespace
}  // namespace talkline
