// Reading and classifying the camera's answer, from a scripted byte source:
// the table of answers, the header bound and what ends a read.
#include <gtest/gtest.h>

#include <string>

#include "include/talkline.h"
#include "talkline/support/notice_log.h"
#include "talkline/transport/http_channel.h"

namespace talkline {
namespace {

using namespace std::string_literals;

// Answers with `bytes` once `silentPolls` polls have found nothing, then
// ends as `ending` says.
class ScriptedAnswer : public AnswerSource {
 public:
  // PeerCloses makes a receive past the last byte return -1, TimesOut makes it return 0. The
  // reader has to fail on both, so a case can name either.
  enum Ending { PeerCloses, TimesOut };
  ScriptedAnswer(std::string bytes, int silentPolls = 0, Ending ending = PeerCloses)
      : bytes_(std::move(bytes)), silentPolls_(silentPolls), ending_(ending) {}
  // Once the silent polls are used up this keeps returning 1, even after the last byte has been
  // taken, so the end of the script shows in RecvOneOrTimeout and not here. With silentPolls 9,
  // polls 1 to 9 give 0 and the tenth gives 1.
  int Poll() override {
    ++polls;
    return polls > silentPolls_ ? 1 : 0;
  }
  // Hands out one byte a call and counts it. A call past the end leaves both *byte and the count
  // alone, so consumed is exactly the number of bytes the reader took.
  int RecvOneOrTimeout(uint8_t* byte) override {
    if (consumed >= bytes_.size()) return ending_ == PeerCloses ? -1 : 0;
    *byte = static_cast<uint8_t>(bytes_[consumed++]);
    return 1;
  }
  // Public so that tests can check how often the reader polled and where it stopped reading.
  int polls = 0;
  size_t consumed = 0;

 private:
  std::string bytes_;
  int silentPolls_;
  Ending ending_;
};

// A status line without the blank line: each use appends its own header lines and the closing CR
// LF.
const std::string k401 = "HTTP/1.1 401 Unauthorized\r\n";

struct AnswerCase {
  // The defaults let a row stop after its result, which then also demands an empty challenge. The
  // answer is a std::string because one row holds a zero byte, at which a plain C string would be
  // cut.
  AnswerCase(const char* n, std::string a, int r, std::string no = "", std::string q = "", std::string re = "",
             bool ho = false, std::string o = "")
      : name(n), answer(std::move(a)), result(r), nonce(std::move(no)), qop(std::move(q)), realm(std::move(re)),
        hasOpaque(ho), opaque(std::move(o)) {}
  const char* name;
  std::string answer;
  // 1 is taken as accepted (a 404 too), 0 is a challenge with at least one known key, -1 is a
  // failed read or a 401 without keys.
  int result;
  std::string nonce, qop, realm;
  // Kept apart from the text so that a row can tell an opaque that was found from one that was
  // not.
  bool hasOpaque;
  std::string opaque;
};

TEST(ReadResponseHeader, ClassifiesAndParsesAnswers) {
  const std::string longNonce(100, 'N');
  // Nonce, qop and realm run to the next white space, less the closing quote and comma. So
  // realm="cam",nonce="abc" without a space yields one long realm, while the nonce is still found
  // by its own search. Opaque instead ends at its own closing quote, skipping an escaped one, or
  // at the comma when unquoted. Where the whole text decides, a 200 outweighs a 401.
  const AnswerCase cases[] = {
      {"accepted 200", "HTTP/1.1 200 OK\r\nServer: cam\r\n\r\n", 1},
      {"404 without 401", "HTTP/1.1 404 Not Found\r\n\r\n", 1},
      // The status line decides: a "200" in a nonce or a date is no acceptance.
      {"401 holding 200", k401 + "Date: Tue, 15 Nov 2022 08:12:31 GMT\r\nWWW-Authenticate: Digest nonce=\"a200\"\r\n\r\n", 0,
       "a200"},
      {"200 holding 401", "HTTP/1.1 200 OK\r\nX-Id: 401\r\nWWW-Authenticate: Digest nonce=\"n\"\r\n\r\n", 1},
      // Without a status line of either kind the whole text decides, as ever.
      {"403 holding 401", "HTTP/1.1 403 Forbidden\r\nX-Id: 401\r\nWWW-Authenticate: Digest nonce=\"n\"\r\n\r\n", 0, "n"},
      {"403 holding 200 and 401", "HTTP/1.1 403 Forbidden\r\nX: 200 401\r\n\r\n", 1},
      {"no status line, 401 and 200", "Status: 401\r\nWWW-Authenticate: Digest nonce=\"a200\"\r\n\r\n", 1},
      {"401 without keys", k401 + "WWW-Authenticate: Basic\r\n\r\n", -1},
      {"only opaque", k401 + "WWW-Authenticate: Digest opaque=\"5ccc\"\r\n\r\n", 0, "", "", "", true, "5ccc"},
      {"quoted values, comma and space",
       k401 + "WWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"abc123\"\r\n\r\n", 0, "abc123",
       "auth", "cam"},
      {"run-on token",
       k401 + "WWW-Authenticate: Digest realm=\"cam\",nonce=\"abc\",qop=\"auth\"\r\n\r\n", 0,
       "abc\",qop=\"auth", "auth", "cam\",nonce=\"abc\",qop=\"auth"},
      {"unquoted qop", k401 + "WWW-Authenticate: Digest qop=auth, nonce=\"n1\"\r\n\r\n", 0, "n1", "", ""},
      {"cnonce before nonce", k401 + "X-Last: cnonce=\"c9\"\r\nWWW-Authenticate: Digest nonce=\"n9\"\r\n\r\n", 0,
       "c9", "", ""},
      {"white space after the quote is skipped", k401 + "WWW-Authenticate: Digest realm=\" cam\"\r\n\r\n", 0, "",
       "", "cam"},
      {"nothing after the quote", k401 + "WWW-Authenticate: Digest realm=\"\r\n\r\n", 0, "", "", ""},
      {"long nonce kept whole", k401 + "WWW-Authenticate: Digest nonce=\"" + longNonce + "\", qop=\"auth\"\r\n\r\n",
       0, longNonce, "auth", ""},
      {"opaque run-on is not swallowed",
       k401 + "WWW-Authenticate: Digest realm=\"cam\", opaque=\"o\\\"1\",nonce=\"n\"\r\n\r\n", 0, "n", "", "cam",
       true, "o\\\"1"},
      {"opaque without closing quote carries nothing", k401 + "WWW-Authenticate: Digest opaque=\"abc\r\n\r\n", 0,
       "", "", "", false, ""},
      {"unquoted opaque", k401 + "WWW-Authenticate: Digest nonce=\"n\", opaque=x1,realm=\"r\"\r\n\r\n", 0, "n",
       "", "r", true, "x1"},
      {"zero byte ends the text", "HTTP/1.1 401\r\n\0 200 nonce=\"x\"\r\n\r\n"s, -1},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra bytes would raise consumed and lengthen the header if the reader went past the
    // blank line.
    ScriptedAnswer source(c.answer + "BODY");
    DigestChallenge challenge;
    // Rows that expect an empty nonce fail unless the reader clears what an earlier answer left,
    // on accepted and failed answers as well.
    challenge.nonce = "stale";
    std::string header;
    EXPECT_EQ(ReadResponseHeader(source, challenge, &header), c.result);
    // Holds for the zero byte row too: the zero ends the text that is classified, not the reading.
    EXPECT_EQ(header, c.answer) << "reads through the blank line and no further";
    EXPECT_EQ(source.consumed, c.answer.size());
    EXPECT_EQ(challenge.nonce, c.nonce);
    EXPECT_EQ(challenge.qop, c.qop);
    EXPECT_EQ(challenge.realm, c.realm);
    EXPECT_EQ(challenge.hasOpaque, c.hasOpaque);
    EXPECT_EQ(challenge.opaque, c.opaque);
  }
}

TEST(ReadResponseHeader, StatusLineGivesCodeAndReason) {
  struct Case {
    std::string answer;
    bool found;
    int code;
    std::string reason;
  };
  // The reason loses its trailing space, shows a control byte as '?' and is cut at kReasonBytes.
  // The literal is split after \x01 because the hex escape would otherwise take the 'a' as a
  // further digit.
  const Case cases[] = {
      {"HTTP/1.1 411 Length Required\r\n\r\n", true, 411, "Length Required"},
      {"HTTP/1.0 500 Internal Server Error \r\n\r\n", true, 500, "Internal Server Error"},
      {"HTTP/1.1 404\r\n\r\n", true, 404, ""},
      {"HTTP/1.1 401 Un\x01" "authorized\r\n\r\n", true, 401, "Un?authorized"},
      {"HTTP/1.1 200 " + std::string(100, 'x') + "\r\n\r\n", true, 200, std::string(kReasonBytes, 'x')},
      {"HTTP/1.1 2000 OK\r\n\r\n", false, 0, ""},
      {"HTTP/1.1 OK\r\n\r\n", false, 0, ""},
      {"ICY 200 OK\r\n\r\n", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedAnswer source(c.answer);
    DigestChallenge challenge;
    AnswerStatus status;
    // A value no row expects: answers without a status line must set the code back to 0.
    status.code = 7;
    ReadResponseHeader(source, challenge, nullptr, &status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.reason, c.reason);
    AnswerStatus direct;
    // ReadResponseHeader does not report whether a status line was found, so the parser is also
    // called directly.
    EXPECT_EQ(ParseStatusLine(c.answer, &direct), c.found);
  }
  // An answer cut short still tells its status line.
  ScriptedAnswer cut("HTTP/1.1 400 Bad Request\r\nConn");
  DigestChallenge challenge;
  AnswerStatus status;
  EXPECT_EQ(ReadResponseHeader(cut, challenge, nullptr, &status), -1);
  EXPECT_EQ(status.code, 400);
  EXPECT_EQ(status.reason, "Bad Request");
}

TEST(ReadResponseHeader, SilentCameraIsTakenAsAccepting) {
  // Had this 401 been read, the result could not be 1. Ten silent polls end the wait with no byte
  // taken.
  ScriptedAnswer source(k401 + "\r\n", 10);
  DigestChallenge challenge;
  EXPECT_EQ(ReadResponseHeader(source, challenge), 1);
  EXPECT_EQ(source.polls, 10);
  EXPECT_EQ(source.consumed, 0u);

  ScriptedAnswer late(k401 + "WWW-Authenticate: Digest nonce=\"n\"\r\n\r\n", 9);
  EXPECT_EQ(ReadResponseHeader(late, challenge), 0) << "the tenth poll still counts";
  EXPECT_EQ(challenge.nonce, "n");
}

TEST(ReadResponseHeader, PeerClosingBeforeTheBlankLineFails) {
  struct Case {
    std::string bytes;
    ScriptedAnswer::Ending ending;
    bool message;
  };
  // The notice depends on where the read stops. After "\r\nServer" the CR LF CR LF check has
  // already failed and bytes are ordinary again, so a notice with the count 23 follows. After a
  // lone CR the check is still open and the failure is silent.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nServer", ScriptedAnswer::PeerCloses, true},  // in an ordinary byte
      {"HTTP/1.1 200 OK\r\nServer", ScriptedAnswer::TimesOut, true},
      {"HTTP/1.1 200 OK\r", ScriptedAnswer::PeerCloses, false},         // inside the CR LF CR LF check
      {"HTTP/1.1 200 OK\r\n\r", ScriptedAnswer::PeerCloses, false},
      {"", ScriptedAnswer::PeerCloses, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // A new log for each case, so the count of one line below is this case's own.
    talkline_test::NoticeLog log;
    ScriptedAnswer source(c.bytes, 0, c.ending);
    DigestChallenge challenge;
    EXPECT_EQ(ReadResponseHeader(source, challenge), -1);
    auto lines = log.Texts(TALKLINE_NOTICE_STDOUT);
    if (c.message) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], "Recv Header End 1 : " + std::to_string(c.bytes.size()) + "\n");
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(ReadResponseHeader, BoundStopsOrdinaryBytesAt2044) {
  // No end of header: reading stops at the bound and the text is classified.
  std::string endless = "HTTP/1.1 200 OK\r\nX: " + std::string(4000, 'x');
  ScriptedAnswer source(endless);
  DigestChallenge challenge;
  std::string header;
  EXPECT_EQ(ReadResponseHeader(source, challenge, &header), 1);
  // The status line's CR LF is what lets the cut text be classified as a 200 at all.
  EXPECT_EQ(source.consumed, kAnswerHeaderBound);

  // A CR just below the bound still brings its three bytes: 2047 stored.
  std::string edge = "HTTP/1.1 200 OK\r\nX: ";
  // The text so far is 20 bytes, so 2023 'y' bring it to 2043 and the CR becomes byte 2044, the
  // last one the bound admits. LF CR LF follow it to 2047.
  edge += std::string(kAnswerHeaderBound - 1 - edge.size(), 'y') + "\r\n\r\nmore";
  ScriptedAnswer atEdge(edge);
  EXPECT_EQ(ReadResponseHeader(atEdge, challenge, &header), 1);
  EXPECT_EQ(header.size(), kAnswerHeaderBound + 3);

  // Without any CR LF the answer fails.
  ScriptedAnswer noCrLf("HTTP/1.1 401\n" + std::string(3000, 'z'));
  EXPECT_EQ(ReadResponseHeader(noCrLf, challenge), -1);
}

TEST(ReadResponseHeader, CrLfCrLfScanDoesNotRestartOnTheCheckedByte) {
  // "\r\r\n\r\n": the second CR is taken as an ordinary byte of the first
  // check, so this blank line is missed and reading goes on to the next one.
  std::string answer = "HTTP/1.1 200 OK\r\r\n\r\nX: 1\r\n\r\n";
  // The first CR opens a check that the second CR fails. The LF is then ordinary, and the third CR
  // opens a check that gets its LF but meets 'X' where a CR is due. The CR LF CR LF after "X: 1"
  // ends the header.
  ScriptedAnswer source(answer + "BODY");
  DigestChallenge challenge;
  std::string header;
  EXPECT_EQ(ReadResponseHeader(source, challenge, &header), 1);
  EXPECT_EQ(header, answer);

  // CR LF LF (the talk header's own ending) does not end an answer.
  std::string lfOnly = "HTTP/1.1 200 OK\r\n\nX: 1\r\n\r\n";
  ScriptedAnswer other(lfOnly + "BODY");
  EXPECT_EQ(ReadResponseHeader(other, challenge, &header), 1);
  EXPECT_EQ(header, lfOnly);
}

}  // namespace
}  // namespace talkline
