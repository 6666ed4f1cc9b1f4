// MD5 against the test suite of RFC 1321, and the hex digest text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "talkline/transport/digest.h"
#include "talkline/transport/md5.h"

namespace talkline {
namespace {

// Checks MD5 by two ways in: Md5HexDigest for a zero-terminated text, and Md5Init, Md5Update and
// Md5Final, called in that order on one state. Most tests compare with known digests; the
// piecewise one compares two ways of feeding the same bytes.
TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5HexDigest(c.text), c.digest) << '"' << c.text << '"';
}

// Block edges: 55, 56 and 64 bytes change how the padding falls.
TEST(Md5, PaddingAtBlockEdges) {
  struct Case {
    size_t length;
    const char* digest;
  };
  // Padding adds at least one byte and an 8-byte length. So 55 + 1 + 8 = 64 just fills one block,
  // 56 spills into a second, and 64 needs a whole block of padding.
  const Case cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {64, "014842d480b571495a4a0363793f7367"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5HexDigest(std::string(c.length, 'a').c_str()), c.digest) << c.length;
}

TEST(Md5, PiecewiseUpdateEqualsOneUpdate) {
  std::string text(1000, '\0');
  // The pattern contains zero bytes, for instance at i = 73, where 512 is stored as 0, so the
  // update must go by the length given.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + 1);
  Md5State whole;
  Md5Init(whole);
  Md5Update(whole, text.data(), text.size());
  uint8_t a[16];
  Md5Final(whole, a);
  Md5State parts;
  Md5Init(parts);
  // The pieces are 1, 3, 7, 15 bytes and so on, which moves the block edges about within them. The
  // last starts at 502 and is cut from 511 to 498.
  for (size_t at = 0, step = 1; at < text.size(); at += step, step = step * 2 + 1)
    Md5Update(parts, text.data() + at, std::min(step, text.size() - at));
  uint8_t b[16];
  Md5Final(parts, b);
  EXPECT_EQ(0, memcmp(a, b, 16));
}

TEST(Md5, BytesAbove127AreDigestedAsTheyAre) {
  // "é" in UTF-8 and in Latin-1: different bytes, different digests (values
  // from an independent MD5).
  EXPECT_EQ(Md5HexDigest("\xc3\xa9"), "66ddcd97cfdeabb2f6fb8a999b4bc76f");
  EXPECT_EQ(Md5HexDigest("\xe9"), "3406877694691ddd1dfb0aca54681407");
}

}  // namespace
}  // namespace talkline
