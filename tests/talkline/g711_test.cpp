// G.711 encoders against the rules, computed here independently of the
// library's tables: the textbook bias-132 mu-law rule and the segment A-law
// rule, each over every 16-bit input.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "talkline/codec/g711.h"
#include "talkline/codec/g711_vector.h"
#include "talkline/codec/vector_paths.h"

namespace talkline {
namespace {

// Mu-law of sample x: sign-magnitude, bias 132, clip 32635.
uint8_t MuLawRule(int32_t x) {
  int32_t magnitude = x < 0 ? -x : x;  // 32768 for -32768, no 16-bit overflow here
  int32_t biased = magnitude + 132;
  if (biased > 32635) biased = 32635;
  int segment = 0;
  for (int32_t top = biased >> 8; top != 0; top >>= 1) ++segment;  // biased >= 132: segment = msb - 7
  int32_t step = (biased >> (segment + 3)) & 0x0F;
  uint8_t code = static_cast<uint8_t>(~((segment << 4) | step));
  return x < 0 ? static_cast<uint8_t>(code & 0x7F) : code;
}

// A-law of sample x: sign-magnitude on v = |x| >> 4, even bits inverted.
uint8_t ALawRule(int32_t x) {
  int32_t v = (x < 0 ? -x : x) >> 4;
  if (v > 2047) v = 2047;
  int32_t value;
  if (v < 16) {
    value = v;
  } else {
    int msb = 31 - __builtin_clz(static_cast<uint32_t>(v));
    int segment = msb - 3;
    value = (segment << 4) | ((v >> (segment - 1)) & 0x0F);
  }
  uint8_t code = static_cast<uint8_t>(value ^ 0xD5);
  return x < 0 ? static_cast<uint8_t>(code & 0x7F) : code;
}

TEST(G711, EveryInputGivesTheRulesCode) {
  for (int32_t x = -32768; x <= 32767; ++x) {
    int16_t s = static_cast<int16_t>(x);
    ASSERT_EQ(LinearToMuLaw(s), MuLawRule(x)) << "mu-law of " << x;
    ASSERT_EQ(LinearToALaw(s), ALawRule(x)) << "A-law of " << x;
  }
}

TEST(G711, SignOnlyFlipsBitSeven) {
  for (int32_t x = 1; x <= 32767; ++x) {
    int16_t p = static_cast<int16_t>(x), n = static_cast<int16_t>(-x);
    ASSERT_EQ(LinearToMuLaw(p) ^ LinearToMuLaw(n), 0x80) << x;
    ASSERT_EQ(LinearToALaw(p) ^ LinearToALaw(n), 0x80) << x;
  }
}

struct EdgeCase {
  int32_t sample;
  int muLaw;  // -1: not checked
  int aLaw;
};

TEST(G711, EdgeValues) {
  const EdgeCase cases[] = {
      {0, 0xFF, 0xD5},       {1, 0xFF, -1},        {2, 0xFF, -1},         {3, 0xFF, -1},
      {-1, 0x7F, 0x55},      {-2, 0x7F, -1},       {-3, 0x7F, -1},        {4, 0xFE, -1},
      {-4, 0x7E, -1},        {-15, -1, 0x55},      {16, -1, 0xD4},        {-16, -1, 0x54},
      {1000, 0xCE, 0xFA},    {-1000, 0x4E, 0x7A},  {32767, 0x80, 0xAA},   {-32767, 0x00, 0x2A},
      {-32768, 0x00, 0x2A},  {31612, 0x80, -1},    {-31612, 0x00, -1},    {31611, 0x81, -1},
  };
  for (const EdgeCase& c : cases) {
    int16_t s = static_cast<int16_t>(c.sample);
    if (c.muLaw >= 0) {
      EXPECT_EQ(LinearToMuLaw(s), c.muLaw) << "mu-law of " << c.sample;
    }
    if (c.aLaw >= 0) {
      EXPECT_EQ(LinearToALaw(s), c.aLaw) << "A-law of " << c.sample;
    }
  }
}

TEST(G711, MuLawSaturatesFrom31612Up) {
  for (int32_t m = 31612; m <= 32767; ++m) {
    ASSERT_EQ(LinearToMuLaw(static_cast<int16_t>(m)), 0x80) << m;
    ASSERT_EQ(LinearToMuLaw(static_cast<int16_t>(-m)), 0x00) << -m;
  }
}

// A buffer conversion over every input, at every offset and length around
// the widths of the vector kernels, so that their bodies and tails count.
void CheckBufferConversion(void (*encode)(uint8_t*, const int16_t*, size_t)) {
  std::vector<int16_t> in(65536 + 64);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 40503u));
  std::vector<uint8_t> out(in.size() + 1);
  for (size_t offset : {0, 1, 3}) {
    for (size_t count : {size_t(0), size_t(1), size_t(7), size_t(15), size_t(16), size_t(17), size_t(31),
                         size_t(32), size_t(33), size_t(63), size_t(65536)}) {
      std::fill(out.begin(), out.end(), 0x5A);
      encode(out.data() + offset, in.data() + offset, count);
      for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(out[offset + i], MuLawRule(in[offset + i])) << "offset " << offset << " index " << i;
      for (size_t i = 0; i < out.size(); ++i) {
        if (i < offset || i >= offset + count) {
          ASSERT_EQ(out[i], 0x5A) << "written outside, at " << i;
        }
      }
    }
  }
}

// The buffer conversion on the widest path the processor allows, then on
// the portable one, forced through the switch.
TEST(G711, BufferConversionMatchesTheRuleOnEveryPath) {
  CheckBufferConversion(EncodeMuLawBuffer);
  ForcePortablePaths(true);
  EXPECT_FALSE(VectorPathAllowed(VectorPath::G711Sse2));
  EXPECT_FALSE(VectorPathAllowed(VectorPath::G711Avx2));
  CheckBufferConversion(EncodeMuLawBuffer);
  ForcePortablePaths(false);
}

TEST(G711, VectorKernelsMatchTheRule) {
  if (!VectorPathAllowed(VectorPath::G711Sse2)) GTEST_SKIP() << "no vector kernels on this processor";
  CheckBufferConversion(g711vector::EncodeMuLawSse2);
  if (VectorPathAllowed(VectorPath::G711Avx2)) CheckBufferConversion(g711vector::EncodeMuLawAvx2);
}

}  // namespace
}  // namespace talkline
