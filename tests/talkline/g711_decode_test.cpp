// The G.711 decoders: reference points of both laws, and that decoding then
// encoding again gives every code back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"

namespace talkline {
namespace {

// Values as an independent G.711 decoder (Python's audioop) gives them.
TEST(G711Decode, ReferencePoints) {
  struct Case {
    uint8_t code;
    int16_t mu, a;
  };
  const Case cases[] = {
      {0x00, -32124, -5504}, {0x80, 32124, 5504}, {0xFF, 0, 848},   {0x7F, 0, -848},
      {0xD5, 716, 8},        {0x55, -716, -8},    {0x2A, -5372, -32256}, {0xAA, 5372, 32256},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MuLawToLinear(c.code), c.mu) << int(c.code);
    EXPECT_EQ(ALawToLinear(c.code), c.a) << int(c.code);
  }
}

TEST(G711Decode, EveryCodeSurvivesDecodeAndEncode) {
  for (int code = 0; code < 256; ++code) {
    uint8_t c = static_cast<uint8_t>(code);
    EXPECT_EQ(LinearToALaw(ALawToLinear(c)), c) << code;
    // mu-law has two codes for zero; 0x7F comes back as 0xFF.
    EXPECT_EQ(LinearToMuLaw(MuLawToLinear(c)), c == 0x7F ? 0xFF : c) << code;
  }
}

TEST(G711Decode, DecodedSamplesStayNearTheInput) {
  for (int x = -32768; x <= 32767; x += 7) {
    int16_t s = static_cast<int16_t>(x);
    int mu = MuLawToLinear(LinearToMuLaw(s));
    int a = ALawToLinear(LinearToALaw(s));
    // Half of the widest interval, plus what clipping at the ends costs.
    EXPECT_LE(std::abs(mu - x), std::abs(x) > 32000 ? 1024 : 512) << x;
    EXPECT_LE(std::abs(a - x), std::abs(x) > 32000 ? 1024 : 512) << x;
  }
}

}  // namespace
}  // namespace talkline
