// RTSP request texts byte for byte: each request of a talk's session,
// built from a scripted exchange with a Digest camera (its answers read by
// the units that read them), and the fields a request refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "talkline/transport/digest.h"
#include "talkline/transport/rtsp_auth.h"
#include "talkline/transport/rtsp_backchannel.h"
#include "talkline/transport/rtsp_control_url.h"
#include "talkline/transport/rtsp_message.h"
#include "talkline/transport/rtsp_request.h"
#include "talkline/transport/rtsp_sdp.h"
#include "talkline/transport/rtsp_session_header.h"
#include "talkline/transport/rtsp_transport.h"

namespace talkline {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns one. A text that fails to parse is thus reported, and the test goes on
// with whatever m holds.
RtspMessage Answer(const std::string& text) {
  RtspMessage m;
  size_t consumed = 0;
  EXPECT_EQ(ParseRtspMessage(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &m, &consumed),
            RtspParse::Complete);
  return m;
}

std::string Request(const RtspRequest& r) {
  std::string text;
  EXPECT_TRUE(BuildRtspRequest(r, &text));
  return text;
}

// Works out the response expected in an Authorization line from the test's own copy of the inputs.
// userName and password must match those given to the authenticator, and realm, nonce and qop
// those in the scripted challenge, or the comparisons fail. nc and cnonce change with each signed
// request, so the caller passes them.
std::string Response(const char* method, const std::string& uri, const char* nc, const char* cnonce) {
  DigestInput in;
  in.userName = "admin";
  in.realm = "cam";
  in.password = "secret";
  in.method = method;
  in.uri = uri;
  in.nonce = "4a5b";
  in.nonceCount = nc;
  in.clientNonce = cnonce;
  in.qop = "auth";
  return DigestResponse(in);
}

TEST(RtspRequest, ScriptedSessionWithADigestCamera) {
  const std::string url = "rtsp://127.0.0.1:8554/onvif";
  // Counts up in place of random numbers so that the client nonces are known: a0000000 for the
  // first signed request, then a0000001 and a0000002. The shared pointer keeps one counter even if
  // the callable is copied.
  auto next = std::make_shared<uint32_t>(0xa0000000u);
  RtspAuthenticator auth("admin", "secret", [next]() { return (*next)++; });
  // Raised for every request, the repeated DESCRIBE included, so the session runs from 1 to 6 and
  // the scripted answers carry the number of the request they belong to.
  long cseq = 0;

  RtspRequest options;
  options.method = "OPTIONS";
  options.url = url;
  options.cseq = ++cseq;
  EXPECT_EQ(Request(options), "OPTIONS rtsp://127.0.0.1:8554/onvif RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: talkline\r\n\r\n");
  RtspMessage publicAnswer = Answer(
      "RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, GET_PARAMETER, PLAY, SETUP, TEARDOWN\r\n\r\n");
  EXPECT_EQ(ChooseKeepAlive(publicAnswer.Header("Public")), KeepAliveMethod::GetParameter);

  RtspRequest describe;
  describe.method = "DESCRIBE";
  describe.url = url;
  describe.cseq = ++cseq;
  describe.require = kBackchannelRequire;
  describe.accept = "application/sdp";
  EXPECT_EQ(Request(describe),
            "DESCRIBE rtsp://127.0.0.1:8554/onvif RTSP/1.0\r\nCSeq: 2\r\n"
            "Require: www.onvif.org/ver20/backchannel\r\nAccept: application/sdp\r\nUser-Agent: talkline\r\n\r\n");
  RtspMessage challenge = Answer(
      "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n"
      "WWW-Authenticate: Digest realm=\"cam\", nonce=\"4a5b\", qop=\"auth\", opaque=\"op\"\r\n\r\n");
  ASSERT_EQ(challenge.status, 401);
  ASSERT_EQ(auth.OnChallenge(challenge.Headers("WWW-Authenticate")), RtspAuthenticator::Step::Retry);

  // The repeat reuses the struct with its URL, Require and Accept. It needs a new CSeq and an
  // Authorization, which is computed for this method and URL and so cannot be carried over to
  // another request.
  describe.cseq = ++cseq;
  describe.authorization = auth.Authorization("DESCRIBE", url);
  EXPECT_EQ(Request(describe),
            "DESCRIBE rtsp://127.0.0.1:8554/onvif RTSP/1.0\r\nCSeq: 3\r\n"
            "Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"4a5b\", uri=\"" + url +
                "\", response=\"" + Response("DESCRIBE", url, "00000001", "a0000000") +
                "\", opaque=\"op\", qop=auth, nc=00000001, cnonce=\"a0000000\"\r\n"
                "Require: www.onvif.org/ver20/backchannel\r\nAccept: application/sdp\r\nUser-Agent: talkline\r\n\r\n");
  const std::string sdp =
      "v=0\r\ns=x\r\na=control:*\r\nm=video 0 RTP/AVP 26\r\na=control:stream=0\r\n"
      "m=audio 0 RTP/AVP 8\r\na=control:stream=1\r\na=sendonly\r\n";
  RtspMessage described = Answer("RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Base: " + url + "/\r\nContent-Length: " +
                                 std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
  SdpSession session;
  ASSERT_TRUE(ParseSdp(described.body, &session));
  BackchannelFormat format;
  std::string offered;
  ASSERT_EQ(ChooseBackchannel(session, &format, &offered), BackchannelChoice::Chosen);
  // The answer's Content-Base ends in '/', unlike the URL asked for. From it come the media URL
  // ending in /onvif/stream=1 for SETUP and, as the session's control is "*", the base itself for
  // PLAY and the keep-alive, slash included.
  const std::string base = RtspDescriptionBase(described.Header("Content-Base"), nullptr, url);
  const std::string mediaUrl = ResolveRtspControl(base, session.media[format.media].control);
  const std::string aggregate = ResolveRtspControl(base, session.control);

  RtspRequest setup;
  setup.method = "SETUP";
  setup.url = mediaUrl;
  setup.cseq = ++cseq;
  // The same nonce is used a second time, so nc goes up to 00000002 with a fresh cnonce. The uri
  // signed must be the one in the request line, hence mediaUrl in both places.
  setup.authorization = auth.Authorization("SETUP", mediaUrl);
  setup.require = kBackchannelRequire;
  setup.transport = InterleavedTransport(0);
  EXPECT_EQ(Request(setup),
            "SETUP rtsp://127.0.0.1:8554/onvif/stream=1 RTSP/1.0\r\nCSeq: 4\r\n"
            "Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"4a5b\", uri=\"" + mediaUrl +
                "\", response=\"" + Response("SETUP", mediaUrl, "00000002", "a0000001") +
                "\", opaque=\"op\", qop=auth, nc=00000002, cnonce=\"a0000001\"\r\n"
                "Require: www.onvif.org/ver20/backchannel\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                "User-Agent: talkline\r\n\r\n");
  RtspMessage setUp = Answer(
      "RTSP/1.0 200 OK\r\nCSeq: 4\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3;ssrc=DF98E8C1;mode=\"PLAY\"\r\n"
      "Session: bsaJRicCRi9-a_7K;timeout=20\r\n\r\n");
  RtspTransport transport;
  ASSERT_TRUE(ParseRtspTransport(*setUp.Header("Transport"), &transport));
  EXPECT_EQ(transport.rtpChannel, 2);  // the camera's channels, not ours
  RtspSessionHeader sessionHeader;
  ASSERT_TRUE(ParseSessionHeader(*setUp.Header("Session"), &sessionHeader));
  EXPECT_EQ(sessionHeader.timeoutS, 20);

  RtspRequest play;
  play.method = "PLAY";
  play.url = aggregate;
  play.cseq = ++cseq;
  play.authorization = auth.Authorization("PLAY", aggregate);
  play.session = sessionHeader.id;
  play.require = kBackchannelRequire;
  EXPECT_EQ(Request(play),
            "PLAY rtsp://127.0.0.1:8554/onvif/ RTSP/1.0\r\nCSeq: 5\r\n"
            "Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"4a5b\", uri=\"" + aggregate +
                "\", response=\"" + Response("PLAY", aggregate, "00000003", "a0000002") +
                "\", opaque=\"op\", qop=auth, nc=00000003, cnonce=\"a0000002\"\r\n"
                "Session: bsaJRicCRi9-a_7K\r\nRequire: www.onvif.org/ver20/backchannel\r\n"
                "User-Agent: talkline\r\n\r\n");

  // No authorization or require is set here, and BuildRtspRequest leaves out the lines of empty
  // fields. Nothing is signed either, so the nonce count stays where PLAY left it.
  RtspRequest keepAlive;
  keepAlive.method = KeepAliveMethodName(ChooseKeepAlive(publicAnswer.Header("Public")));
  keepAlive.url = aggregate;
  keepAlive.cseq = ++cseq;
  keepAlive.session = sessionHeader.id;
  EXPECT_EQ(Request(keepAlive),
            "GET_PARAMETER rtsp://127.0.0.1:8554/onvif/ RTSP/1.0\r\nCSeq: 6\r\nSession: bsaJRicCRi9-a_7K\r\n"
            "User-Agent: talkline\r\n\r\n");
  // Half the session's time-out: 20 s gives 10000 ms, so a keep-alive goes out well before the
  // session would expire.
  EXPECT_EQ(KeepAliveIntervalMs(sessionHeader.timeoutS), 10000);
}

TEST(RtspRequest, RefusesFieldsThatBreakItsLines) {
  RtspRequest good;
  good.method = "OPTIONS";
  good.url = "rtsp://cam/";
  good.cseq = 1;
  std::string text;
  // Shows that the base request is good, so each refusal below comes from the one field that was
  // changed. It also fills text, which the first refused request then has to clear.
  ASSERT_TRUE(BuildRtspRequest(good, &text));
  std::vector<RtspRequest> bad(8, good);
  bad[0].method = "";
  bad[1].url = "";
  bad[2].url = "rtsp://cam/ x";
  bad[3].method = "OPT\nIONS";
  // A CR LF inside a value would end its line and begin a header of its own. A lone CR or LF, as
  // in the session and transport below, is refused as well.
  bad[4].authorization = "Digest x\r\nEvil: 1";
  bad[5].session = "abc\n";
  bad[6].transport = "RTP/AVP\r";
  bad[7].cseq = -1;
  for (const RtspRequest& r : bad) {
    EXPECT_FALSE(BuildRtspRequest(r, &text));
    EXPECT_TRUE(text.empty());
  }
}

TEST(RtspTransport, ReadsWhatTheCameraGrants) {
  struct Case {
    const char* value;
    bool ok;
    bool tcp;
    // -1 means that the answer gave no such value. A single number stands for a pair with the next
    // one: interleaved=4 gives 4 and 5, server_port=7000 gives 7000 and 7001.
    int rtp, rtcp, serverRtp, serverRtcp;
  } const cases[] = {
      {"RTP/AVP/TCP;unicast;interleaved=0-1", true, true, 0, 1, -1, -1},
      {"RTP/AVP/TCP;unicast;interleaved=4", true, true, 4, 5, -1, -1},
      {"RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;ssrc=1", true, false, -1, -1, 6970, 6971},
      {"rtp/avp/udp;unicast;server_port=7000", true, false, -1, -1, 7000, 7001},
      {"RTP/AVP/TCP;unicast;interleaved=0-1,RTP/AVP;unicast", true, true, 0, 1, -1, -1},
      {"RTP/AVP;unicast;client_port=5000-5001", false, false, -1, -1, -1, -1},
      {"RTP/AVP/TCP;unicast", false, false, -1, -1, -1, -1},
      {"RTP/AVP/TCP;interleaved=256-257", false, false, -1, -1, -1, -1},
      {"RTP/AVP;server_port=70000", false, false, -1, -1, -1, -1},
      {"RAW/RAW/UDP;unicast;server_port=1-2", false, false, -1, -1, -1, -1},
      {"", false, false, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RtspTransport t;
    ASSERT_EQ(ParseRtspTransport(c.value, &t), c.ok);
    // These checks run for refused values too: a failed parse must leave the defaults, so
    // "RTP/AVP/TCP;unicast" reports tcp as false although it names TCP.
    EXPECT_EQ(t.tcp, c.tcp);
    EXPECT_EQ(t.rtpChannel, c.rtp);
    EXPECT_EQ(t.rtcpChannel, c.rtcp);
    EXPECT_EQ(t.serverRtpPort, c.serverRtp);
    EXPECT_EQ(t.serverRtcpPort, c.serverRtcp);
  }
  EXPECT_EQ(UdpTransport(5000), "RTP/AVP;unicast;client_port=5000-5001");
}

TEST(RtspSessionHeader, IdentifierAndTimeOut) {
  struct Case {
    const char* value;
    bool ok;
    const char* id;
    // 60 when the header gives no usable time: when it is missing, 0, not a number or, as with
    // 9999999, too large.
    int timeoutS;
  } const cases[] = {
      {"12345678", true, "12345678", 60},
      {"bsaJRicCRi9-a_7K;timeout=20", true, "bsaJRicCRi9-a_7K", 20},
      {" abc ; Timeout = 5 ", true, "abc", 5},
      {"abc;timeout=0", true, "abc", 60},
      {"abc;timeout=x", true, "abc", 60},
      {"abc;timeout=9999999", true, "abc", 60},
      {"abc;foo=1;timeout=30", true, "abc", 30},
      {"", false, "", 60},
      {";timeout=5", false, "", 60},
      {"a b", false, "", 60},
      {"a,b", false, "", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RtspSessionHeader s;
    ASSERT_EQ(ParseSessionHeader(c.value, &s), c.ok);
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.timeoutS, c.timeoutS);
  }
}

TEST(RtspSessionHeader, KeepAliveFromThePublicLine) {
  const std::string withGet = "OPTIONS, DESCRIBE, get_parameter, PLAY";
  // GET_PARAMETERS is there to show that whole names are compared: a search for the substring
  // would wrongly find GET_PARAMETER in it. The case of the letters does not matter, as withGet
  // shows.
  const std::string without = "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETERS";
  EXPECT_EQ(ChooseKeepAlive(&withGet), KeepAliveMethod::GetParameter);
  EXPECT_EQ(ChooseKeepAlive(&without), KeepAliveMethod::Options);
  EXPECT_EQ(ChooseKeepAlive(nullptr), KeepAliveMethod::Options);
  EXPECT_STREQ(KeepAliveMethodName(KeepAliveMethod::Options), "OPTIONS");
  EXPECT_EQ(KeepAliveIntervalMs(60), 30000);
  EXPECT_EQ(KeepAliveIntervalMs(1), 500);
}

}  // namespace
}  // namespace talkline
