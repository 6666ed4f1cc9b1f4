// AudioRecord_GetTalkStatus maps each live counter to its own field.
#include <gtest/gtest.h>

#include <memory>

#include "talkline.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_status.h"

namespace talkline {
namespace {

// Gives each live talk counter a known value, leaves two packets in the global queue and reads all
// of it back through the public AudioRecord_GetTalkStatus. The byte and packet counts all differ
// from one another, so two swapped count fields show up as a mismatch. The counters and the queue
// are process-wide state, which is why the test empties both before and after its work. The
// assertions at the end run at compile time and tie the internal enum values to the public
// constants.
void DrainQueue() {
  while (g_packetQueue.Pop()) {
  }
}

TEST(TalkStatusExport, EveryCounterLandsInItsField) {
  ResetTalkCounters();
  g_talkCounters.captureStage = static_cast<int32_t>(CaptureStage::Recovering);
  g_talkCounters.senderStage = static_cast<int32_t>(SenderStage::Streaming);
  g_talkCounters.senderEnd = static_cast<int32_t>(SenderEnd::PeerClosed);
  g_talkCounters.authenticated = 1;
  g_talkCounters.lastPeak = 32768;
  // Cut to 32 bits this would read back as 3, so the comparison below also proves that the field
  // is wide enough.
  g_talkCounters.bytesCaptured = 0x100000003ull;  // beyond 32 bits
  g_talkCounters.packetsCaptured = 5;
  g_talkCounters.bytesSent = 7;
  g_talkCounters.datagramsSent = 11;
  // The queued count is taken from the live queue and not from a counter; leftovers of an earlier
  // test would add to the two packets pushed here.
  DrainQueue();
  g_packetQueue.Push(std::make_unique<Packet>());
  g_packetQueue.Push(std::make_unique<Packet>());

  talkline_talk_status s{};
  // The caller states the size of its struct before the call, and the call must leave that value
  // as it was.
  s.size = sizeof s;
  ASSERT_EQ(AudioRecord_GetTalkStatus(&s), 1);
  EXPECT_EQ(s.size, sizeof s);
  EXPECT_EQ(s.captureState, TALKLINE_CAPTURE_RECOVERING);
  EXPECT_EQ(s.senderState, TALKLINE_SENDER_STREAMING);
  EXPECT_EQ(s.senderEnd, TALKLINE_END_PEER_CLOSED);
  EXPECT_EQ(s.authenticated, 1);
  EXPECT_EQ(s.peakLevel, 32768);
  EXPECT_EQ(s.packetsQueued, 2u);
  EXPECT_EQ(s.bytesCaptured, 0x100000003ull);
  EXPECT_EQ(s.packetsCaptured, 5u);
  EXPECT_EQ(s.bytesSent, 7u);
  EXPECT_EQ(s.datagramsSent, 11u);
  EXPECT_EQ(s.reserved, 0u);

  DrainQueue();
  ResetTalkCounters();
}

// The internal stage and end values are the public constants.
static_assert(static_cast<int>(CaptureStage::NotStarted) == TALKLINE_CAPTURE_NOT_STARTED);
// The test above compares one value of each enum only; these checks cover the rest and stop the
// build if either side is renumbered.
static_assert(static_cast<int>(CaptureStage::Capturing) == TALKLINE_CAPTURE_CAPTURING);
static_assert(static_cast<int>(CaptureStage::Recovering) == TALKLINE_CAPTURE_RECOVERING);
static_assert(static_cast<int>(CaptureStage::Ended) == TALKLINE_CAPTURE_ENDED);
static_assert(static_cast<int>(SenderStage::NotStarted) == TALKLINE_SENDER_NOT_STARTED);
static_assert(static_cast<int>(SenderStage::Connecting) == TALKLINE_SENDER_CONNECTING);
static_assert(static_cast<int>(SenderStage::Streaming) == TALKLINE_SENDER_STREAMING);
static_assert(static_cast<int>(SenderStage::Ended) == TALKLINE_SENDER_ENDED);
static_assert(static_cast<int>(SenderEnd::None) == TALKLINE_END_NONE);
static_assert(static_cast<int>(SenderEnd::Stopped) == TALKLINE_END_STOPPED);
static_assert(static_cast<int>(SenderEnd::ConnectFailed) == TALKLINE_END_CONNECT_FAILED);
static_assert(static_cast<int>(SenderEnd::Refused) == TALKLINE_END_REFUSED);
static_assert(static_cast<int>(SenderEnd::PeerClosed) == TALKLINE_END_PEER_CLOSED);
static_assert(static_cast<int>(SenderEnd::SetupFailed) == TALKLINE_END_SETUP_FAILED);

}  // namespace
}  // namespace talkline
