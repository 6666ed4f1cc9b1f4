// Both talk requests against a scripted loopback camera: the bytes on the
// wire, the three outcomes, the failure notices, the Digest response checked
// by recomputing it from the captured header, and the credentials' rules.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "include/talkline.h"
#include "talkline/support/notice_log.h"
#include "talkline/talk/talk_params.h"
#include "talkline/transport/digest.h"
#include "talkline/transport/http_channel.h"
#include "talkline/transport/http_sender.h"
#include "tests/talkline/support/loopback_camera.h"

namespace talkline {
namespace {

using talkline_test::CameraReply;
using talkline_test::LoopbackCamera;
using talkline_test::NoticeLog;

// Runs the plain and the Digest talk request against a scripted camera on loopback and compares
// the outcome, the captured request and the notices with what is expected. Both requests share the
// fixture's one challenge: the plain request can fill it in and the Digest request uses it, so a
// test either runs the plain request first or sets the fields by hand. Captured headers are split
// by AuthorizationParams, and RecomputedResponse works the digest out again from the parts. An
// accepted request hands back an open socket, which the test or the fixture must close.
const char kOk[] = "HTTP/1.1 200 OK\r\n\r\n";

// A port on which nothing listens (taken from a camera that is gone).
uint16_t DeadPort() {
  // The camera is destroyed on return, after its port number has been read, so the caller gets the
  // number of a port that has just been given up.
  LoopbackCamera gone({CameraReply{}});
  return gone.Port();
}

Credentials MakeCredentials(const std::string& user, const std::string& password) {
  // The zeroed arrays supply the terminators: string::copy writes none, and it stops one byte
  // short of the array. A longer name or password is cut there without notice.
  Credentials c{};
  user.copy(c.userName, sizeof c.userName - 1);
  password.copy(c.password, sizeof c.password - 1);
  return c;
}

// The parameters of the Authorization line, unquoted (backslash escapes
// undone); "" keys missing.
std::map<std::string, std::string> AuthorizationParams(const std::string& header) {
  std::map<std::string, std::string> out;
  // The leading CR LF ties the match to the start of a header line. Without such a line the map
  // comes back empty.
  const std::string lead = "\r\nAuthorization: Digest ";
  size_t p = header.find(lead);
  if (p == std::string::npos) return out;
  p += lead.size();
  // The scan stays within this one line, so the Host line after it is never taken for a parameter.
  size_t end = header.find("\r\n", p);
  while (p < end) {
    size_t eq = header.find('=', p);
    std::string key = header.substr(p, eq - p);
    std::string value;
    p = eq + 1;
    if (header[p] == '"') {
      for (++p; p < end && header[p] != '"'; ++p) {
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // value: ad\"min on the wire becomes ad"min.
        if (header[p] == '\\') ++p;
        value.push_back(header[p]);
      }
      ++p;
    } else {
      // For a last parameter without quotes find returns npos, or a comma beyond this line, and
      // the minimum brings it back to the line's end.
      size_t comma = std::min(header.find(',', p), end);
      value = header.substr(p, comma - p);
      p = comma;
    }
    out[key] = value;
    // Only the comma is skipped. A blank after it would become part of the next key, so look-ups
    // such as "uri" also rely on the sender writing none.
    if (p < end && header[p] == ',') ++p;
  }
  return out;
}

// Everything but the method and the password is taken from the captured header, so a match shows
// that the response fits the values sent beside it. A missing parameter makes at() throw, which
// fails the test instead of hashing an empty text.
std::string RecomputedResponse(const std::map<std::string, std::string>& a, const std::string& password) {
  std::string ha1 = Md5HexDigest((a.at("username") + ":" + a.at("realm") + ":" + password).c_str());
  std::string ha2 = Md5HexDigest(("POST:" + a.at("uri")).c_str());
  return Md5HexDigest((ha1 + ":" + a.at("nonce") + ":" + a.at("nc") + ":" + a.at("cnonce") + ":" + a.at("qop") +
                       ":" + ha2)
                          .c_str());
}

// The value needs only six hexadecimal digits, so the expected 00ab12cd shows whether the padding
// to eight is kept.
uint32_t FixedClock() { return 0x00ab12cdu; }

// The runtime library's text and the code of each socket error the tests
// meet (Winsock codes on Windows, whose text the C runtime does not know).
#if defined(_WIN32)
const char kConnectionRefused[] = "Unknown error(10061)";
const char kInvalidArgument[] = "Unknown error(10022)";
#else
// These are Linux's numbers for ECONNREFUSED and EINVAL; other POSIX systems may number them
// differently.
const char kConnectionRefused[] = "Connection refused(111)";
const char kInvalidArgument[] = "Invalid argument(22)";
#endif

class HttpTalkTest : public ::testing::Test {
 protected:
  void SetUp() override { credentials_ = MakeCredentials("admin", "s3cret!pw"); }
  // Runs after a failed ASSERT too, so a socket kept in result_ is closed on every way out of a
  // test. Tests that never assign result_ pass a socket that was not opened; those that use a
  // local outcome close it themselves.
  void TearDown() override { CloseSocket(result_.socket); }
  TalkRequestOutcome Plain(const char* host, uint16_t port) { return OpenTalkPost(host, port, &challenge_); }
  // Without a clock the client nonce is random, so tests that compare the header text or need a
  // fixed nonce pass FixedClock.
  TalkRequestOutcome Digest(const char* host, uint16_t port, ClientNonceClock clock = nullptr) {
    return OpenTalkPostDigest(host, port, credentials_, challenge_, clock);
  }
  TalkRequestOutcome result_;
  DigestChallenge challenge_;
  Credentials credentials_{};
};

TEST_F(HttpTalkTest, AcceptedPlainRequestSendsTheHeaderByteForByte) {
  LoopbackCamera camera({{kOk}});
  result_ = Plain("127.0.0.1", camera.Port());
  ASSERT_EQ(result_.reply, TalkReply::Accepted);
  EXPECT_TRUE(result_.socket.open);
  ASSERT_TRUE(camera.WaitForConnections(1));
  // The comparison also fixes the ending, CR LF and then a single LF, and a Host line that leaves
  // out the port.
  EXPECT_EQ(camera.Connection(0).request,
            "POST /cgi2/audio.cgi HTTP/1.1\r\nContent-Type: application/audio-g711u\r\nCache-Control: no-cache\r\n"
            "User-Agent: local agent\r\nHost: 127.0.0.1\r\n\n");
  // The body follows on the same connection.
  ASSERT_EQ(SendBytes(result_.socket, "\xff\x7f", 2), 2);
  // The send can return before the camera has read the bytes, so the body is looked at only after
  // this wait.
  ASSERT_TRUE(camera.WaitForBody(0, 2));
  EXPECT_EQ(camera.Connection(0).body, "\xff\x7f");
}

TEST_F(HttpTalkTest, OutcomesOfTheFirstRequest) {
  struct Case {
    const char* name;
    CameraReply reply;
    TalkReply expected;
  };
  // The flag after each answer tells whether the camera then closes the connection. Among the
  // complete answers only 401 is treated apart: with Digest keys it is a challenge, without them a
  // failure.
  const Case cases[] = {
      {"silent camera accepts", {"", false}, TalkReply::Accepted},
      {"404 is streamed to", {"HTTP/1.1 404 Not Found\r\n\r\n", false}, TalkReply::Accepted},
      {"challenge", {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n\"\r\n\r\n", true}, TalkReply::Challenged},
      {"401 without keys", {"HTTP/1.1 401 Unauthorized\r\n\r\n", true}, TalkReply::Failed},
      {"closed before the blank line", {"HTTP/1.1 200 OK\r\n", true}, TalkReply::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackCamera camera({c.reply});
    // challenge_ is not cleared between the cases. The 401 without keys must therefore fail even
    // though the case before it has delivered a realm and a nonce.
    TalkRequestOutcome r = Plain("127.0.0.1", camera.Port());
    EXPECT_EQ(r.reply, c.expected);
    EXPECT_EQ(r.socket.open, c.expected == TalkReply::Accepted) << "only an accepted talk keeps its socket";
    if (c.expected != TalkReply::Accepted) {
      EXPECT_TRUE(camera.WaitForClosed(0)) << "the socket was closed";
    }
    CloseSocket(r.socket);
  }
}

// A camera that stops in the middle of its answer and keeps the connection
// open: the read gives up (receive time-out) instead of holding the sender
// thread, and with it the stop call, for ever.
TEST_F(HttpTalkTest, CameraStallingInItsAnswerFailsTheRead) {
  LoopbackCamera camera({{"HTTP/1.1 200 OK\r\nServer", false}});
  NoticeLog log;
  TalkRequestOutcome r = Plain("127.0.0.1", camera.Port());
  EXPECT_EQ(r.reply, TalkReply::Failed);
  EXPECT_FALSE(r.socket.open);
  // The 23 counts the bytes read before the time-out: 15 of the status line, 2 of CR LF and 6 of
  // "Server".
  EXPECT_EQ(log.Texts(TALKLINE_NOTICE_STDOUT), std::vector<std::string>{"Recv Header End 1 : 23\n"});
}

TEST_F(HttpTalkTest, ConnectionFailuresShowTheBoxAndDebugLines) {
  struct Case {
    std::string host;
    uint16_t port;
    std::string debugLine;  // prefix
  };
  const uint16_t dead = DeadPort();
  const Case cases[] = {
      {"127.0.0.1", dead, std::string("TCP connect 127.0.0.1 failed. Error: ") + kConnectionRefused + "\n"},
      {"camera.local", 80, std::string("TCP connect camera.local failed. Error: ") + kInvalidArgument + "\n"},  // no lookup
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // Both kinds of request must report a failed connection in the same way, so each case runs
    // once with each.
    for (int digest = 0; digest < 2; ++digest) {
      // A fresh log for each run keeps the count of two notices below to a single request.
      NoticeLog log;
      TalkRequestOutcome r = digest ? Digest(c.host.c_str(), c.port) : Plain(c.host.c_str(), c.port);
      EXPECT_EQ(r.reply, TalkReply::Failed);
      EXPECT_FALSE(r.socket.open);
      auto all = log.All();
      ASSERT_EQ(all.size(), 2u);
      EXPECT_EQ(all[0].kind, TALKLINE_NOTICE_DEBUG);
      EXPECT_EQ(all[0].text, c.debugLine);
      EXPECT_EQ(all[1].kind, TALKLINE_NOTICE_ERROR_BOX);
      EXPECT_EQ(all[1].caption, "Error");
      EXPECT_EQ(all[1].text, "Opening socket " + c.host + ":" + std::to_string(c.port) + " failed.");
    }
  }
}

TEST_F(HttpTalkTest, DigestRequestCarriesAResponseThatRecomputes) {
  LoopbackCamera camera({{kOk}});
  // Filled in by hand as a 401 answer would leave it, so no first request is needed.
  challenge_.realm = "cam";
  challenge_.nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
  challenge_.qop = "auth";
  result_ = Digest("127.0.0.1", camera.Port(), FixedClock);
  ASSERT_EQ(result_.reply, TalkReply::Accepted);
  ASSERT_TRUE(camera.WaitForConnections(1));
  const std::string header = camera.Connection(0).request;
  auto a = AuthorizationParams(header);
  EXPECT_EQ(a["username"], "admin");
  EXPECT_EQ(a["uri"], "/cgi2/audio.cgi");
  EXPECT_EQ(a["nc"], "00000001");
  EXPECT_EQ(a["cnonce"], "00ab12cd") << "eight digits, leading zeros kept";
  // Asked with count because a["opaque"] would insert the key. A challenge without an opaque value
  // must not produce an empty one in the request.
  EXPECT_EQ(a.count("opaque"), 0u);
  EXPECT_EQ(a["response"], RecomputedResponse(a, "s3cret!pw"));
  // The response is copied from the captured header, so this checks the order, quoting and line
  // ends around it; its value was checked just above.
  EXPECT_EQ(header,
            "POST /cgi2/audio.cgi HTTP/1.1\r\nContent-Type: application/audio-g711u\r\nCache-Control: no-cache\r\n"
            "User-Agent: local agent\r\nAuthorization: Digest username=\"admin\",realm=\"cam\","
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",uri=\"/cgi2/audio.cgi\",qop=\"auth\",nc=00000001,"
            "cnonce=\"00ab12cd\",response=\"" +
                a["response"] + "\"\r\nHost: 127.0.0.1\r\n\n");
}

TEST_F(HttpTalkTest, DigestAnswersAreClassifiedLikeTheFirst) {
  struct Case {
    const char* name;
    CameraReply reply;
    TalkReply expected;
  };
  const Case cases[] = {
      {"challenged again", {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest nonce=\"x\"\r\n\r\n", true}, TalkReply::Challenged},
      {"fails", {"HTTP/1.1 401 Unauthorized\r\n\r\n", true}, TalkReply::Failed},
      {"accepted", {kOk, false}, TalkReply::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackCamera camera({c.reply});
    // Each case starts from a challenge with a nonce but no realm or qop, whatever the case before
    // it left behind.
    challenge_.Clear();
    challenge_.nonce = "n";
    TalkRequestOutcome r = Digest("127.0.0.1", camera.Port(), FixedClock);
    EXPECT_EQ(r.reply, c.expected);
    EXPECT_EQ(r.socket.open, c.expected == TalkReply::Accepted);
    CloseSocket(r.socket);
  }
}

// The client nonce comes from the system's random source: eight lowercase
// hexadecimal digits as before, different in two requests of one second.
TEST_F(HttpTalkTest, ClientNonceIsRandomInItsFixedForm) {
  std::string first;
  for (int i = 0; i < 2; ++i) {
    LoopbackCamera camera({{kOk}});
    challenge_.nonce = "n";
    TalkRequestOutcome r = Digest("127.0.0.1", camera.Port());
    ASSERT_EQ(r.reply, TalkReply::Accepted);
    CloseSocket(r.socket);
    ASSERT_TRUE(camera.WaitForConnections(1));
    // The copy matters: the map is a temporary, and a reference into it would dangle after this
    // line. A missing parameter gives an empty string, which the size check catches.
    const std::string cnonce = AuthorizationParams(camera.Connection(0).request)["cnonce"];
    ASSERT_EQ(cnonce.size(), 8u);
    EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos) << cnonce;
    if (i == 0) {
      first = cnonce;
    } else {
      EXPECT_NE(cnonce, first) << "the same client nonce twice";  // equal once in 2^32
    }
  }
}

// The challenge as the first answer leaves it drives the second request:
// a 100-character nonce and an opaque value come back whole.
TEST_F(HttpTalkTest, LongNonceAndOpaqueComeBackWhole) {
  const std::string nonce(100, 'a');
  // Two scripted answers for two connections: the first sends the challenge and closes, the second
  // accepts the login.
  LoopbackCamera camera({{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"" +
                              nonce + "\", opaque=\"0pq\"\r\n\r\n",
                          true},
                         {kOk}});
  ASSERT_EQ(Plain("127.0.0.1", camera.Port()).reply, TalkReply::Challenged);
  EXPECT_EQ(challenge_.nonce, nonce);
  result_ = Digest("127.0.0.1", camera.Port(), FixedClock);
  ASSERT_EQ(result_.reply, TalkReply::Accepted);
  ASSERT_TRUE(camera.WaitForConnections(2));
  const std::string header = camera.Connection(1).request;
  auto a = AuthorizationParams(header);
  EXPECT_EQ(a["nonce"], nonce);
  EXPECT_EQ(a["realm"], "cam");
  EXPECT_EQ(a["qop"], "auth");
  EXPECT_EQ(a["opaque"], "0pq");
  // The text searched for begins with the closing quote of the response and runs on to the Host
  // line, so it also proves that opaque is the last parameter.
  EXPECT_NE(header.find("\",opaque=\"0pq\"\r\nHost: 127.0.0.1\r\n\n"), std::string::npos)
      << "opaque right after the response";
  EXPECT_EQ(a["response"], RecomputedResponse(a, "s3cret!pw"));
}

TEST_F(HttpTalkTest, CredentialsCannotAddHeaderLines) {
  struct Case {
    std::string user, password;
    bool sent;
  };
  const Case cases[] = {
      {"ad\"min", "pw", true},             // quote escaped, digest over the plain name
      {"ad\\min", "pw", true},
      {"admin", "p\"w\r\nX-Evil: 1", true},  // the password never goes on the wire
      {"admin\r\nX-Evil: 1", "pw", false},   // refused: no connection at all
      {"ad\nmin", "pw", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    LoopbackCamera camera({{kOk}});
    credentials_ = MakeCredentials(c.user, c.password);
    challenge_.Clear();
    challenge_.realm = "cam";
    challenge_.nonce = "n";
    challenge_.qop = "auth";
    NoticeLog log;
    TalkRequestOutcome r = Digest("127.0.0.1", camera.Port(), FixedClock);
    if (!c.sent) {
      EXPECT_EQ(r.reply, TalkReply::Failed);
      EXPECT_EQ(r.failure, RequestFailure::Credentials);
      // Here running out of time is the expected result, so the wait gets a limit of its own.
      EXPECT_FALSE(camera.WaitForConnections(1, 300));
      // Comparing the whole list shows that the refusal raises exactly one debug line, and that
      // the line does not repeat the name.
      EXPECT_EQ(log.Texts(TALKLINE_NOTICE_DEBUG),
                std::vector<std::string>{"Digest request not sent: the user name holds a CR or LF.\n"});
      // No request was captured, so there is no header for the checks below.
      continue;
    }
    ASSERT_EQ(r.reply, TalkReply::Accepted);
    CloseSocket(r.socket);
    ASSERT_TRUE(camera.WaitForConnections(1));
    const std::string header = camera.Connection(0).request;
    EXPECT_EQ(header.find("X-Evil"), std::string::npos);
    // The password "pw" cannot turn up by chance in the hexadecimal response, since neither letter
    // is a hexadecimal digit.
    EXPECT_EQ(header.find(c.password), std::string::npos);
    auto a = AuthorizationParams(header);
    // AuthorizationParams has undone the escapes, so this compares the plain name, and the
    // response below is recomputed over that same plain name.
    EXPECT_EQ(a["username"], c.user);
    EXPECT_EQ(a["response"], RecomputedResponse(a, c.password));
  }
}

TEST_F(HttpTalkTest, PasswordAppearsInNoNotice) {
  const std::string password = "Pa55word-Unique";
  credentials_ = MakeCredentials("admin", password);
  NoticeLog log;
  const uint16_t dead = DeadPort();
  // The outcomes can be dropped in this test: a refused connection, a challenge and a broken
  // answer all leave no open socket.
  Digest("127.0.0.1", dead);
  {
    LoopbackCamera camera({{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest nonce=\"n\"\r\n\r\n", true}});
    Digest("127.0.0.1", camera.Port());
  }
  {
    LoopbackCamera camera({{"HTTP/1.1 200", true}});
    Digest("127.0.0.1", camera.Port());
  }
  // An empty log would let the next check pass without having looked at anything.
  ASSERT_FALSE(log.All().empty());
  EXPECT_FALSE(log.Mentions(password));
}

}  // namespace
}  // namespace talkline
