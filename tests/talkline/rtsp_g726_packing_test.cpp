// G.726 repacked from the RFC 3551 order to the AAL2 order equals what the
// encoder packs most significant bits first, at every rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "talkline/codec/g726.h"
#include "talkline/transport/rtsp_g726_packing.h"

namespace talkline {
namespace {

TEST(RtspG726Packing, RepackedRfc3551EqualsTheEncodersAal2Order) {
  std::vector<int16_t> samples(160);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 997) % 20000 - 10000);
  for (int bits = 2; bits <= 5; ++bits) {
    SCOPED_TRACE(bits);
    G726State lsb{}, msb{};
    G726StateInit(&lsb, bits, 0);
    G726StateInit(&msb, bits, 1);
    std::vector<uint8_t> a(200), b(200);
    const int32_t n = G726EncodeBuffer(a.data(), samples.data(), static_cast<int32_t>(samples.size() * 2), &lsb);
    const int32_t m = G726EncodeBuffer(b.data(), samples.data(), static_cast<int32_t>(samples.size() * 2), &msb);
    ASSERT_EQ(n, 20 * bits);
    ASSERT_EQ(n, m);
    a.resize(n);
    b.resize(m);
    ASSERT_NE(a, b);
    RepackG726ToAal2(a.data(), a.size(), bits);
    EXPECT_EQ(a, b);
  }
}

TEST(RtspG726Packing, KnownBytes) {
  // Two 4-bit code words 0x1 and 0x2: RFC 3551 packs 0x21, AAL2 0x12.
  uint8_t b[] = {0x21};
  RepackG726ToAal2(b, 1, 4);
  EXPECT_EQ(b[0], 0x12);
  // Four 2-bit words 1, 2, 3, 0: RFC 3551 0b00111001, AAL2 0b01101100.
  uint8_t c[] = {0x39};
  RepackG726ToAal2(c, 1, 2);
  EXPECT_EQ(c[0], 0x6c);
}

}  // namespace
}  // namespace talkline
