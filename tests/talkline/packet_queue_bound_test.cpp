// The queue's bound while no sender pops.
#include <gtest/gtest.h>

#include "talkline/talk/packet_queue.h"

namespace talkline_test {
namespace {

using namespace talkline;

// Fills a queue with packets of known size and checks that DropOldestBeyond takes whole packets
// from the front, returns how many went and lowers the byte total to match. Each byte of a packet
// holds its tag, so the first byte tells which packets survived.
std::unique_ptr<Packet> MakePacket(uint8_t tag, uint32_t bytes) {
  auto p = std::make_unique<Packet>();
  for (uint32_t i = 0; i < bytes; ++i) p->Append(tag);
  return p;
}

TEST(PacketQueueBoundTest, DropsTheOldestBeyondTheBound) {
  PacketQueue queue;
  for (uint8_t tag = 1; tag <= 5; ++tag) queue.Push(MakePacket(tag, 100));
  EXPECT_EQ(queue.QueuedBytes(), 500u);
  EXPECT_EQ(queue.DropOldestBeyond(500), 0);
  // Without tags 1 and 2 there are still 300 bytes, above 250, so tag 3 goes too and 200 remain.
  EXPECT_EQ(queue.DropOldestBeyond(250), 3);
  EXPECT_EQ(queue.Count(), 2);
  EXPECT_EQ(queue.QueuedBytes(), 200u);
  // The survivors are the newest, still in order.
  for (uint8_t tag : {4, 5}) {
    auto p = queue.Pop();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes[0], tag);
  }
  EXPECT_EQ(queue.QueuedBytes(), 0u);
  EXPECT_EQ(queue.BlockCount(), 0);
}

TEST(PacketQueueBoundTest, KeepsTheNewestPacketEvenWhenItAloneIsTooLarge) {
  PacketQueue queue;
  queue.Push(MakePacket(1, 10));
  queue.Push(MakePacket(2, 3000));
  EXPECT_EQ(queue.DropOldestBeyond(1000), 1);
  ASSERT_EQ(queue.Count(), 1);
  EXPECT_EQ(queue.Pop()->bytes[0], 2);
  EXPECT_EQ(queue.DropOldestBeyond(0), 0);  // empty
}

}  // namespace
}  // namespace talkline_test
