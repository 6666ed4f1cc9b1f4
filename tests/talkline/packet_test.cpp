// Packet: growth in steps of 1024 with zero-filled stores, bytes kept.
#include <gtest/gtest.h>

#include <cstdint>

#include "talkline/talk/packet.h"

namespace talkline {
namespace {

TEST(Packet, NewPacketIsEmpty) {
  Packet p;
  EXPECT_EQ(p.ByteCount(), 0u);
  EXPECT_EQ(p.bytes, nullptr);
  EXPECT_EQ(p.capacity, 0u);
  EXPECT_EQ(p.growStep, 1024);
}

TEST(Packet, CapacityGrowsInStepsOfGrowStep) {
  struct Case {
    uint32_t appended;
    uint32_t capacity;
  };
  const Case cases[] = {{1, 1024}, {1024, 1024}, {1025, 2048}, {2048, 2048}, {3200, 4096}, {4097, 5120}};
  for (const Case& c : cases) {
    Packet p;
    for (uint32_t i = 0; i < c.appended; ++i) p.Append(static_cast<uint8_t>(i * 7 + 1));
    EXPECT_EQ(p.ByteCount(), c.appended) << c.appended << " bytes";
    EXPECT_EQ(p.size, c.appended);
    EXPECT_EQ(p.capacity, c.capacity) << c.appended << " bytes";
    // Every byte survives the regrowths; the unused rest of the store is zero.
    for (uint32_t i = 0; i < c.appended; ++i) ASSERT_EQ(p.bytes[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    for (uint32_t i = c.appended; i < c.capacity; ++i) ASSERT_EQ(p.bytes[i], 0) << i;
  }
}

TEST(Packet, SmallerGrowStepStillFitsTheNextByte) {
  Packet p;
  p.growStep = 0;  // never set so by the library; growth must still make room
  for (int i = 0; i < 5; ++i) p.Append(static_cast<uint8_t>(i));
  EXPECT_EQ(p.ByteCount(), 5u);
  EXPECT_GE(p.capacity, 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.bytes[i], i);
}

}  // namespace
}  // namespace talkline
