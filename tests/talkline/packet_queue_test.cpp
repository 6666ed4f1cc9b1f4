// PacketQueue: order, node blocks of ten released when the queue runs
// empty, ownership, and one producer with one consumer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/counting_packet.h"
#include "talkline/talk/packet_queue.h"

namespace talkline {
namespace {

using testing::DestructionLog;
using testing::IdOf;
using testing::MakeCounting;

// Drives PacketQueue mainly with packets that carry an id and enter their destruction in a
// DestructionLog, so order and ownership can be checked afterwards. Push gives a packet to the
// queue, Pop gives it back as a unique_ptr, and whoever holds it last destroys it. The
// single-threaded tests follow Count and BlockCount from step to step; the last one works the two
// ends from separate threads.
TEST(PacketQueue, NewQueueIsEmpty) {
  PacketQueue q;
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.BlockCount(), 0);
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(q.Count(), 0);
}

TEST(PacketQueue, ElevenPacketsInOrderAcrossTwoBlocks) {
  DestructionLog log;
  PacketQueue q;
  for (int id = 0; id < 11; ++id) {
    q.Push(MakeCounting(id, log));
    EXPECT_EQ(q.Count(), id + 1);
    // Ids 0 to 9 fill the first block; id 10 is the eleventh push and needs a second one.
    EXPECT_EQ(q.BlockCount(), id < 10 ? 1 : 2) << "after " << id + 1 << " pushes";
  }
  for (int id = 0; id < 11; ++id) {
    std::unique_ptr<Packet> p = q.Pop();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(IdOf(p), id);
    EXPECT_EQ(q.Count(), 10 - id);
    // Popping id 9 uses up the first block, yet both stay until id 10 leaves the queue empty, so
    // the count goes from 2 straight to 0.
    EXPECT_EQ(q.BlockCount(), id < 10 ? 2 : 0) << "after " << id + 1 << " pops";
    EXPECT_EQ(log.Times(id), 0) << "the queue destroyed a packet it handed over";
  }
  EXPECT_EQ(q.Pop(), nullptr);
  EXPECT_EQ(log.Total(), 11);  // each popped packet died once, with its unique_ptr
}

TEST(PacketQueue, BlocksComeBackAfterRunningEmpty) {
  DestructionLog log;
  PacketQueue q;
  for (int round = 0; round < 3; ++round) {
    q.Push(MakeCounting(round, log));
    EXPECT_EQ(q.BlockCount(), 1);
    EXPECT_EQ(IdOf(q.Pop()), round);
    EXPECT_EQ(q.BlockCount(), 0);
  }
  // Interleaved: the queue never runs empty, so one block serves all.
  q.Push(MakeCounting(10, log));
  for (int id = 11; id < 40; ++id) {
    q.Push(MakeCounting(id, log));
    // The count swings between 1 and 2 while 30 packets, ids 10 to 39, pass through one block of
    // ten, so its nodes must be reused.
    EXPECT_EQ(IdOf(q.Pop()), id - 1);
    EXPECT_EQ(q.BlockCount(), 1);
  }
  EXPECT_EQ(IdOf(q.Pop()), 39);
  EXPECT_EQ(q.BlockCount(), 0);
}

TEST(PacketQueue, QueuedPacketsDieOnceWithTheQueue) {
  DestructionLog log;
  {
    PacketQueue q;
    for (int id = 0; id < 25; ++id) q.Push(MakeCounting(id, log));
    for (int id = 0; id < 3; ++id) q.Pop();  // destroyed here, by the caller
    EXPECT_EQ(log.Total(), 3);
  }
  // Ids 0 to 2 died at the caller, 3 to 24 with the queue. A leaked packet would show 0 here, one
  // destroyed twice 2.
  for (int id = 0; id < 25; ++id) EXPECT_EQ(log.Times(id), 1) << "packet " << id;
}

TEST(PacketQueue, EmptyPointerIsNotQueued) {
  PacketQueue q;
  q.Push(nullptr);
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.BlockCount(), 0);
}

TEST(PacketQueue, OneProducerOneConsumer) {
  constexpr int kPackets = 3000;
  DestructionLog log;
  PacketQueue q;
  std::atomic<bool> producerDone{false};
  std::thread producer([&] {
    for (int id = 0; id < kPackets; ++id) {
      auto p = std::make_unique<testing::CountingPacket>(id, log);
      // The content follows from the id modulo 256, so the consumer can recompute it: packet 300
      // holds 44, 45 and so on up to 107.
      for (int i = 0; i < 64; ++i) p->Append(static_cast<uint8_t>(id + i));
      q.Push(std::move(p));
      if (id % 97 == 0) std::this_thread::yield();
    }
    producerDone = true;
  });
  std::vector<int> received;
  received.reserve(kPackets);
  bool contentOk = true;
  while (static_cast<int>(received.size()) < kPackets) {
    if (q.Count() < 1) {
      std::this_thread::yield();
      continue;
    }
    std::unique_ptr<Packet> p = q.Pop();
    ASSERT_NE(p, nullptr);  // the only consumer: a counted packet is still there
    int id = IdOf(p);
    received.push_back(id);
    if (p->ByteCount() != 64) contentOk = false;
    for (uint32_t i = 0; i < p->ByteCount(); ++i)
      if (p->bytes[i] != static_cast<uint8_t>(id + static_cast<int>(i))) contentOk = false;
  }
  producer.join();
  EXPECT_TRUE(producerDone);
  EXPECT_TRUE(contentOk);
  for (int i = 0; i < kPackets; ++i) ASSERT_EQ(received[i], i) << "out of order";
  EXPECT_EQ(q.Count(), 0);
  EXPECT_EQ(q.BlockCount(), 0);
  // Each received packet dies at the end of its loop pass, so all are logged by now.
  EXPECT_EQ(log.Total(), kPackets);
}

}  // namespace
}  // namespace talkline
