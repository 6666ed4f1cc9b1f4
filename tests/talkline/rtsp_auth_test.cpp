// RTSP authentication: the camera's challenges, the Digest forms with and
// without qop (nonce count, opaque, stale), Basic, and the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "talkline/transport/base64.h"
#include "talkline/transport/digest.h"
#include "talkline/transport/rtsp_auth.h"

namespace talkline {
namespace {

using Scheme = RtspChallenge::Scheme;
using Step = RtspAuthenticator::Step;

// Checks the way from a camera's challenge to the Authorization line of the next request.
// ParseRtspChallenges picks one challenge out of the header values; RtspAuthenticator keeps it,
// and OnChallenge tells the caller whether to retry or why to give up. Authorization then builds
// the line for one method and URI, so it has to be called anew for each request and gives an empty
// string before the first accepted challenge. The random source is passed in, which makes the
// client nonces, and with them whole lines, predictable.
TEST(Base64, Rfc4648Vectors) {
  const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                            {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}};
  for (auto& c : cases) EXPECT_EQ(Base64Encode(c[0]), c[1]);
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // FF 00 FE splits into the 6-bit values 63, 48, 3 and 62, which are the characters "/wD+".
  EXPECT_EQ(Base64Encode(std::string("\xff\x00\xfe", 3)), "/wD+");
}

// One parse and its expected result. An entry of values stands for one header line, which may
// itself hold several challenges.
struct ChallengeCase {
  const char* name;
  std::vector<std::string> values;
  Scheme scheme;
  const char* realm;
  const char* nonce;
  bool qopAuth;
  bool hasOpaque;
  const char* opaque;
  bool stale;
  // The schemes met, in order and with repeats, including those that cannot be answered: two
  // Digest challenges give "Digest, Digest" even if one of them is passed over.
  const char* seen;
};

TEST(RtspChallenge, KeepsTheBestChallengeWeAnswer) {
  // In the last case the realm's quote closes only before the x, so the realm swallows the nonce
  // parameter and x is read as another scheme. The Digest challenge is left without a nonce and
  // cannot be answered.
  const ChallengeCase cases[] = {
      {"GStreamer's RFC 2069 form", {"Digest realm=\"GStreamer RTSP Server\", nonce=\"bb00a3de5dd4a357\""},
       Scheme::Digest, "GStreamer RTSP Server", "bb00a3de5dd4a357", false, false, "", false, "Digest"},
      {"qop list, opaque, algorithm",
       {"Digest realm=\"cam\",qop=\"auth,auth-int\",nonce=\"n1\",opaque=\"o\\\"q\",algorithm=MD5"}, Scheme::Digest,
       "cam", "n1", true, true, "o\"q", false, "Digest"},
      {"unquoted values and stale", {"Digest realm=cam, nonce=n2, stale=TRUE, qop=auth"}, Scheme::Digest, "cam", "n2",
       true, false, "", true, "Digest"},
      {"Basic and Digest in one line", {"Basic realm=\"b\", Digest realm=\"d\", nonce=\"n\""}, Scheme::Digest, "d",
       "n", false, false, "", false, "Basic, Digest"},
      {"Basic and Digest in two lines", {"Basic realm=\"b\"", "Digest realm=\"d\", nonce=\"n\""}, Scheme::Digest, "d",
       "n", false, false, "", false, "Basic, Digest"},
      {"SHA-256 passed over for MD5",
       {"Digest realm=\"r\", nonce=\"s\", algorithm=SHA-256", "Digest realm=\"r\", nonce=\"m\", algorithm=MD5"},
       Scheme::Digest, "r", "m", false, false, "", false, "Digest, Digest"},
      {"Basic only", {"Basic realm=\"IP Camera\""}, Scheme::Basic, "IP Camera", "", false, false, "", false, "Basic"},
      {"SHA-256 only", {"Digest realm=\"r\", nonce=\"s\", algorithm=SHA-256"}, Scheme::None, "", "", false, false, "",
       false, "Digest"},
      {"auth-int only", {"Digest realm=\"r\", nonce=\"s\", qop=\"auth-int\""}, Scheme::None, "", "", false, false, "",
       false, "Digest"},
      {"Digest without nonce", {"Digest realm=\"r\""}, Scheme::None, "", "", false, false, "", false, "Digest"},
      {"unknown scheme", {"Negotiate abc=="}, Scheme::None, "", "", false, false, "", false, "Negotiate"},
      {"nothing", {}, Scheme::None, "", "", false, false, "", false, ""},
      {"open quote", {"Digest realm=\"r, nonce=\"x"}, Scheme::None, "", "", false, false, "", false, "Digest, x"},
  };
  for (const ChallengeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    RtspChallenge ch = ParseRtspChallenges(c.values, &seen);
    EXPECT_EQ(ch.scheme, c.scheme);
    EXPECT_EQ(seen, c.seen);
    // Without a usable challenge only the scheme and the list of schemes seen are specified; the
    // remaining columns are fillers.
    if (c.scheme == Scheme::None) continue;
    EXPECT_EQ(ch.realm, c.realm);
    EXPECT_EQ(ch.nonce, c.nonce);
    EXPECT_EQ(ch.qopAuth, c.qopAuth);
    EXPECT_EQ(ch.hasOpaque, c.hasOpaque);
    EXPECT_EQ(ch.opaque, c.opaque);
    EXPECT_EQ(ch.stale, c.stale);
  }
}

// A random source that gives a fixed sequence.
RtspAuthenticator::Random32 Sequence(std::vector<uint32_t> values) {
  // The position is shared, so copies of the returned function go on in one sequence instead of
  // each starting over. After the last value it begins again; the list must not be empty, because
  // its size is the divisor.
  auto at = std::make_shared<size_t>(0);
  return [values, at]() { return values[(*at)++ % values.size()]; };
}

TEST(RtspAuthenticator, Rfc2069FormWithoutQop) {
  // RFC 2069's example, with its corrected response.
  RtspAuthenticator auth("Mufasa", "CircleOfLife", Sequence({1}));
  // Nothing has been asked for yet, so the first request goes out without credentials.
  EXPECT_EQ(auth.Authorization("GET", "/dir/index.html"), "");
  ASSERT_EQ(auth.OnChallenge({"Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                              "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""}),
            Step::Retry);
  const std::string expected =
      "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
      "uri=\"/dir/index.html\", response=\"1949323746fe6a43ef61f9606e7febea\", "
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  // The challenge offers no qop, so the line has no qop, nc or cnonce, and the response depends
  // only on the credentials, nonce, method and URI. The opaque value goes back unchanged.
  EXPECT_EQ(auth.Authorization("GET", "/dir/index.html"), expected);
  // No count in this form: the next request carries the same kind of line.
  EXPECT_EQ(auth.Authorization("GET", "/dir/index.html"), expected);
}

TEST(RtspAuthenticator, QopFormCountsEveryRequest) {
  // RFC 2617's example for the first request; the count rises after it.
  RtspAuthenticator auth("Mufasa", "Circle Of Life", Sequence({0x0a4f113b, 0x12345678}));
  // Both auth and auth-int are offered; the lines below answer with auth.
  ASSERT_EQ(auth.OnChallenge({"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""}),
            Step::Retry);
  // The client nonce is the random number as eight hex digits with its leading zero kept:
  // 0x0a4f113b becomes "0a4f113b". The count has eight digits as well.
  EXPECT_EQ(auth.Authorization("GET", "/dir/index.html"),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
            "uri=\"/dir/index.html\", response=\"6629fae49393a05397450978507c4ef1\", "
            "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000001, cnonce=\"0a4f113b\"");
  // No published value exists for this second request, so DigestResponse computes it from the
  // inputs listed here. The first request checks the hash itself against a fixed value; this one
  // checks that the new method, URI, count and client nonce all go into it.
  DigestInput in;
  in.userName = "Mufasa";
  in.realm = "testrealm@host.com";
  in.password = "Circle Of Life";
  in.method = "PLAY";
  in.uri = "rtsp://cam/x";
  in.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  in.nonceCount = "00000002";
  in.clientNonce = "12345678";
  in.qop = "auth";
  EXPECT_EQ(auth.Authorization("PLAY", "rtsp://cam/x"),
            "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
            "uri=\"rtsp://cam/x\", response=\"" + DigestResponse(in) +
                "\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\", qop=auth, nc=00000002, cnonce=\"12345678\"");
}

TEST(RtspAuthenticator, StaleNonceIsRenewedAndARefusalIsFinal) {
  RtspAuthenticator auth("admin", "pw", Sequence({7}));
  ASSERT_EQ(auth.OnChallenge({"Digest realm=\"r\", nonce=\"a\", qop=auth"}), Step::Retry);
  // These two requests bring the count to 2, so that nc=00000001 after the renewal can only come
  // from a reset and not from counting on.
  auth.Authorization("DESCRIBE", "rtsp://cam/");
  auth.Authorization("SETUP", "rtsp://cam/s");
  // stale=true: the new nonce, counted from 1 again.
  ASSERT_EQ(auth.OnChallenge({"Digest realm=\"r\", nonce=\"b\", qop=auth, stale=true"}), Step::Retry);
  std::string line = auth.Authorization("PLAY", "rtsp://cam/");
  EXPECT_NE(line.find("nonce=\"b\""), std::string::npos);
  EXPECT_NE(line.find("nc=00000001"), std::string::npos);
  // A challenge without stale after credentials were sent: refused.
  EXPECT_EQ(auth.OnChallenge({"Digest realm=\"r\", nonce=\"c\", qop=auth"}), Step::Refused);
  // Stale renewals are bounded.
  RtspAuthenticator again("admin", "pw", Sequence({7}));
  ASSERT_EQ(again.OnChallenge({"Digest realm=\"r\", nonce=\"a\""}), Step::Retry);
  // The first challenge is no renewal and does not count. Three stale ones are then granted and
  // the fourth is refused, which keeps a camera that calls every nonce stale from causing endless
  // retries.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(again.OnChallenge({"Digest realm=\"r\", nonce=\"x\", stale=true"}), Step::Retry);
  EXPECT_EQ(again.OnChallenge({"Digest realm=\"r\", nonce=\"y\", stale=true"}), Step::Refused);
}

TEST(RtspAuthenticator, BasicWhenThatIsAllTheCameraOffers) {
  RtspAuthenticator auth("Aladdin", "open sesame", Sequence({1}));
  ASSERT_EQ(auth.OnChallenge({"Basic realm=\"WallyWorld\""}), Step::Retry);
  // The part after the scheme is the Base64 form of user name, colon and password; method and URI
  // play no role in it.
  EXPECT_EQ(auth.Authorization("DESCRIBE", "rtsp://cam/"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // Basic has no nonce that could go stale, so a second challenge can only mean that the
  // credentials were turned down.
  EXPECT_EQ(auth.OnChallenge({"Basic realm=\"WallyWorld\""}), Step::Refused);
}

TEST(RtspAuthenticator, RefusalsBeforeAnythingIsSent) {
  // The user name decides most of these cases. A line break would end the header line early, so it
  // is refused under Digest; a colon is refused for Basic alone, where it separates name and
  // password.
  struct Case {
    const char* name;
    const char* user;
    const char* challenge;
    Step step;
  } const cases[] = {
      {"no user given", "", "Digest realm=\"r\", nonce=\"n\"", Step::NoCredentials},
      {"line break in the user", "ad\r\nmin", "Digest realm=\"r\", nonce=\"n\"", Step::BadUserName},
      {"colon in a Basic user", "a:b", "Basic realm=\"r\"", Step::BadUserName},
      {"colon in a Digest user is fine", "a:b", "Digest realm=\"r\", nonce=\"n\"", Step::Retry},
      {"nothing we answer", "admin", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", Step::Unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtspAuthenticator auth(c.user, "pw", Sequence({1}));
    EXPECT_EQ(auth.OnChallenge({c.challenge}), c.step);
    // The authenticator becomes active only when it has a challenge it can answer; each refusal
    // leaves it inactive.
    EXPECT_EQ(auth.Active(), c.step == Step::Retry);
  }
}

TEST(RtspAuthenticator, QuotesWhatItEchoes) {
  RtspAuthenticator auth("a\"b", "pw", Sequence({1}));
  // On the wire the realm reads r\\x and the nonce n\"m. Parsing takes the escapes off, giving r\x
  // and n"m, and writing the line has to put them back, or the quote inside the nonce would end
  // its value early.
  ASSERT_EQ(auth.OnChallenge({"Digest realm=\"r\\\\x\", nonce=\"n\\\"m\""}), Step::Retry);
  std::string line = auth.Authorization("OPTIONS", "rtsp://cam/");
  // The first 60 characters reach just into the URI, which covers the three quoted values and
  // leaves out the response, whose value is not the point here.
  EXPECT_EQ(line.substr(0, 60), "Digest username=\"a\\\"b\", realm=\"r\\\\x\", nonce=\"n\\\"m\", uri=\"rts");
}

}  // namespace
}  // namespace talkline
