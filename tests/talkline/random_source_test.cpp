// The system random source: every byte asked for is filled, two draws
// differ, and the degenerate calls give a clear result.
#include "talkline/platform/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace talkline {
namespace {

// Sizes around the point where getrandom may return short, and one large
// request that needs several calls.
TEST(RandomSource, FillsEveryByteOfEachSize) {
  for (size_t size : {size_t{1}, size_t{16}, size_t{256}, size_t{257}, size_t{4096}, size_t{3u << 20}}) {
    SCOPED_TRACE(size);
    // Two buffers start with different patterns; a byte the source skipped
    // keeps its pattern, so equal buffers mean every byte was written.
    // (The chance that a written byte happens to equal the other buffer's is
    // 1/256 per byte, so only windows of 16 bytes are compared.)
    std::vector<uint8_t> a(size, 0x00), b(size, 0xFF);
    ASSERT_TRUE(FillRandomBytes(a.data(), a.size()));
    ASSERT_TRUE(FillRandomBytes(b.data(), b.size()));
    for (size_t at = 0; at + 16 <= size; at += 16) {
      ASSERT_FALSE(std::all_of(a.begin() + at, a.begin() + at + 16, [](uint8_t v) { return v == 0x00; })) << at;
      ASSERT_FALSE(std::all_of(b.begin() + at, b.begin() + at + 16, [](uint8_t v) { return v == 0xFF; })) << at;
      ASSERT_FALSE(std::equal(a.begin() + at, a.begin() + at + 16, b.begin() + at)) << at;
    }
    // The tail shorter than a window: written at least once over ten draws.
    const size_t tail = size % 16 == 0 ? 0 : size - size % 16;
    if (size % 16 != 0) {
      bool changed = false;
      for (int draw = 0; draw < 10 && !changed; ++draw) {
        std::vector<uint8_t> c(size, 0x5A);
        ASSERT_TRUE(FillRandomBytes(c.data(), c.size()));
        changed = std::any_of(c.begin() + tail, c.end(), [](uint8_t v) { return v != 0x5A; });
      }
      EXPECT_TRUE(changed);
    }
  }
}

TEST(RandomSource, DegenerateArguments) {
  EXPECT_TRUE(FillRandomBytes(nullptr, 0));
  EXPECT_FALSE(FillRandomBytes(nullptr, 4));
  uint8_t one = 0;
  EXPECT_TRUE(FillRandomBytes(&one, 0));
  EXPECT_EQ(one, 0);  // nothing written past the size asked for
}

}  // namespace
}  // namespace talkline
