// The Digest response formula, the user name's quoting and both talk
// request headers, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "talkline/transport/digest.h"
#include "talkline/transport/http_channel.h"

namespace talkline {
namespace {

// The expected value comes from the RFC, not from this code's own MD5 helper. HA1 digests
// user:realm:password, HA2 method:uri, and the response digests HA1, nonce, nonce count, client
// nonce, qop and HA2 joined by colons.
TEST(DigestResponse, Rfc2617WorkedExample) {
  DigestInput in;
  in.userName = "Mufasa";
  in.realm = "testrealm@host.com";
  in.password = "Circle Of Life";
  in.method = "GET";
  in.uri = "/dir/index.html";
  in.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  in.nonceCount = "00000001";
  in.clientNonce = "0a4f113b";
  in.qop = "auth";
  EXPECT_EQ(DigestResponse(in), "6629fae49393a05397450978507c4ef1");
}

TEST(DigestResponse, EmptyPartsAreDigestedAsEmptyTexts) {
  DigestInput in;
  in.realm = "cam";
  in.method = "POST";
  in.uri = "/cgi2/audio.cgi";
  in.nonceCount = "00000001";
  in.clientNonce = "00000000";
  // No user, password, nonce or qop: HA1 is the digest of ":cam:".
  std::string ha1 = Md5HexDigest(":cam:");
  std::string ha2 = Md5HexDigest("POST:/cgi2/audio.cgi");
  // The empty nonce leaves "::" after HA1 and the empty qop leaves "::" before HA2: an empty part
  // keeps its colons, and the count and client nonce stay in even without a qop.
  EXPECT_EQ(DigestResponse(in), Md5HexDigest((ha1 + "::00000001:00000000::" + ha2).c_str()));
}

TEST(TalkRequestHeader, PlainRequestByteForByte) {
  EXPECT_EQ(BuildTalkRequestHeader("192.168.1.20"),
            "POST /cgi2/audio.cgi HTTP/1.1\r\n"
            "Content-Type: application/audio-g711u\r\n"
            "Cache-Control: no-cache\r\n"
            "User-Agent: local agent\r\n"
            "Host: 192.168.1.20\r\n"
            "\n");
}

// The client nonce 0xbeef must appear as eight lower-case hex digits, "0000beef". The response is
// passed in ready-made, so only the layout is tested here.
TEST(TalkRequestHeader, AuthorizedRequestByteForByte) {
  DigestChallenge c;
  c.realm = "cam";
  c.nonce = "5f1a";
  c.qop = "auth";
  const std::string expected =
      "POST /cgi2/audio.cgi HTTP/1.1\r\n"
      "Content-Type: application/audio-g711u\r\n"
      "Cache-Control: no-cache\r\n"
      "User-Agent: local agent\r\n"
      "Authorization: Digest username=\"admin\",realm=\"cam\",nonce=\"5f1a\",uri=\"/cgi2/audio.cgi\","
      "qop=\"auth\",nc=00000001,cnonce=\"0000beef\",response=\"0123456789abcdef0123456789abcdef\"\r\n"
      "Host: 10.0.0.7\r\n"
      "\n";
  EXPECT_EQ(BuildAuthorizedRequestHeader("10.0.0.7", "admin", c, 0xbeef, "0123456789abcdef0123456789abcdef"),
            expected);

  // With an opaque value it comes back right after the response.
  c.hasOpaque = true;
  // The value itself is x y\"z, with its backslash. It must go back exactly as it is, not escaped
  // a second time.
  c.opaque = "x y\\\"z";
  std::string withOpaque = expected;
  // The text before "\r\nHost:" is the end of the Authorization line, so the insertion lands right
  // after the response.
  withOpaque.insert(withOpaque.find("\r\nHost:"), ",opaque=\"x y\\\"z\"");
  EXPECT_EQ(BuildAuthorizedRequestHeader("10.0.0.7", "admin", c, 0xbeef, "0123456789abcdef0123456789abcdef"),
            withOpaque);
}

TEST(TalkRequestHeader, LongHostIsWrittenWhole) {
  const std::string host(1500, 'h');
  const std::string plain = BuildTalkRequestHeader(host.c_str());
  // 129 is the fixed text: 120 bytes for the first four lines, 6 for "Host: " and 3 for the
  // closing CR LF LF. Changing any header line changes this number.
  EXPECT_EQ(plain.size(), 129 + host.size());
  EXPECT_EQ(plain.substr(plain.size() - host.size() - 3), host + "\r\n\n");

  DigestChallenge c;
  // A long nonce must not be cut either; the closing quote and comma in the search below prove
  // that it is whole.
  c.nonce = std::string(300, 'n');
  const std::string authorized = BuildAuthorizedRequestHeader(host.c_str(), "admin", c, 1, std::string(32, '0'));
  EXPECT_EQ(authorized.substr(authorized.size() - host.size() - 3), host + "\r\n\n");
  EXPECT_NE(authorized.find("nonce=\"" + c.nonce + "\","), std::string::npos);
}

TEST(DigestUserName, QuotesAndBackslashesAreEscapedLineBreaksRefused) {
  struct Case {
    const char* user;
    bool ok;
    const char* quoted;
  };
  // A line break would end the Authorization line and turn the rest of the name into a header of
  // its own, so it is refused, not escaped. Bytes above 0x7F pass unchanged.
  const Case cases[] = {
      {"admin", true, "admin"},
      {"", true, ""},
      {"ad\"min", true, "ad\\\"min"},
      {"a\\b", true, "a\\\\b"},
      {"caf\xc3\xa9", true, "caf\xc3\xa9"},
      {"ad\rmin", false, ""},
      {"admin\nX-Evil: 1", false, ""},
  };
  for (const Case& c : cases) {
    std::string quoted;
    EXPECT_EQ(QuoteUserName(c.user, &quoted), c.ok) << c.user;
    // The output is compared only for accepted names; what it holds after a refusal is left open.
    if (c.ok) {
      EXPECT_EQ(quoted, c.quoted);
    }
  }
}

}  // namespace
}  // namespace talkline
