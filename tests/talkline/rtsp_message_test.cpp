// The camera's RTSP messages: answers and requests with their headers and
// bodies, read whole or in pieces, beside interleaved frames, with bounds
// and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talkline/transport/rtsp_incoming.h"
#include "talkline/transport/rtsp_interleaved.h"
#include "talkline/transport/rtsp_message.h"

namespace talkline {
namespace {

// Shared by several tests. Content-Length counts the body after the empty line: "v=0" and "s=x"
// with their CR LF are 5 bytes each, 10 together, so body and header have to change together.
const std::string kDescribeAnswer =
    "RTSP/1.0 200 OK\r\n"
    "CSeq: 2\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Base: rtsp://127.0.0.1:8554/onvif/\r\n"
    "Content-Length: 10\r\n"
    "\r\n"
    "v=0\r\ns=x\r\n";

RtspParse Parse(const std::string& text, RtspMessage* m, size_t* consumed) {
  return ParseRtspMessage(reinterpret_cast<const uint8_t*>(text.data()), text.size(), m, consumed);
}

TEST(RtspMessage, ReadsAnAnswerWithItsBody) {
  RtspMessage m;
  size_t consumed = 0;
  // The extra bytes are the start of a following message. consumed has to stop at the end of the
  // body, because that is where the next message begins.
  ASSERT_EQ(Parse(kDescribeAnswer + "RTSP/1.0", &m, &consumed), RtspParse::Complete);
  EXPECT_EQ(consumed, kDescribeAnswer.size());
  EXPECT_TRUE(m.isAnswer);
  EXPECT_EQ(m.status, 200);
  EXPECT_EQ(m.reason, "OK");
  EXPECT_EQ(m.CSeq(), 2);
  ASSERT_NE(m.Header("content-base"), nullptr);
  EXPECT_EQ(*m.Header("CONTENT-BASE"), "rtsp://127.0.0.1:8554/onvif/");
  EXPECT_EQ(m.body, "v=0\r\ns=x\r\n");
  EXPECT_EQ(m.Header("Session"), nullptr);
}

// Cuts the answer at each length from 0 up to one byte short, through the start line, headers and
// body. An incomplete message takes nothing, and consumed starts at 99 to show that the parser
// itself sets it to 0.
TEST(RtspMessage, NeedsMoreUntilTheLastByteOfTheBody) {
  for (size_t cut = 0; cut < kDescribeAnswer.size(); ++cut) {
    RtspMessage m;
    size_t consumed = 99;
    ASSERT_EQ(Parse(kDescribeAnswer.substr(0, cut), &m, &consumed), RtspParse::NeedMore) << cut;
    EXPECT_EQ(consumed, 0u);
  }
}

TEST(RtspMessage, HeaderForms) {
  RtspMessage m;
  size_t consumed = 0;
  // Bare LF line ends, a folded line, a repeated header, an empty reason,
  // a header without a space after the colon.
  const std::string text =
      "RTSP/1.0 401\n"
      "CSeq:7\n"
      "WWW-Authenticate: Digest realm=\"cam\",\n"
      "  nonce=\"abc\"\n"
      "WWW-Authenticate: Basic realm=\"cam\"\n"
      "\n";
  ASSERT_EQ(Parse(text, &m, &consumed), RtspParse::Complete);
  EXPECT_EQ(consumed, text.size());
  EXPECT_EQ(m.status, 401);
  EXPECT_EQ(m.reason, "");
  EXPECT_EQ(m.CSeq(), 7);
  // Headers gives one entry for each WWW-Authenticate line, in the order received. The folded
  // nonce belongs to the first, its line break and two leading spaces reduced to a single space.
  std::vector<std::string> auth = m.Headers("www-authenticate");
  ASSERT_EQ(auth.size(), 2u);
  EXPECT_EQ(auth[0], "Digest realm=\"cam\", nonce=\"abc\"");
  EXPECT_EQ(auth[1], "Basic realm=\"cam\"");
}

TEST(RtspMessage, ReadsARequestFromTheCamera) {
  RtspMessage m;
  size_t consumed = 0;
  const std::string text = "SET_PARAMETER rtsp://cam/x RTSP/1.0\r\nCSeq: 3\r\nContent-Length: 4\r\n\r\nab\r\n";
  ASSERT_EQ(Parse(text, &m, &consumed), RtspParse::Complete);
  EXPECT_FALSE(m.isAnswer);
  EXPECT_EQ(m.method, "SET_PARAMETER");
  EXPECT_EQ(m.body, "ab\r\n");
}

// 099 and 600 lie just outside the status range, and 65537 is one byte over the largest body,
// which the bounds test below accepts. A refusal takes no bytes.
TEST(RtspMessage, RefusesWhatIsNoRtsp) {
  const char* cases[] = {
      "HTTP/1.1 200 OK\r\n\r\n",
      "RTSP/2.0 200 OK\r\n\r\n",
      "RTSP/1.0 20 OK\r\n\r\n",
      "RTSP/1.0 099 Low\r\n\r\n",
      "RTSP/1.0 600 High\r\n\r\n",
      "RTSP/1.0 2000 OK\r\n\r\n",
      "RTSP/1.0 200 OK\r\nNo colon here\r\n\r\n",
      "RTSP/1.0 200 OK\r\n: empty name\r\n\r\n",
      "RTSP/1.0 200 OK\r\n  folded first\r\n\r\n",
      "RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n",
      "RTSP/1.0 200 OK\r\nContent-Length: 1x\r\n\r\n",
      "RTSP/1.0 200 OK\r\nContent-Length: 65537\r\n\r\n",
      "RTSP/1.0 200 OK\r\nX: a\x01z\r\n\r\n",
      "PLAY rtsp://cam/\r\n\r\n",
      "\x80\x81\x82\x83\x84\x85",  // binary junk fails before any line end
      "\r\n\r\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    RtspMessage m;
    size_t consumed = 0;
    EXPECT_EQ(Parse(text, &m, &consumed), RtspParse::Bad);
    EXPECT_EQ(consumed, 0u);
  }
}

TEST(RtspMessage, BoundsTheHeaderAndItsLines) {
  RtspMessage m;
  size_t consumed = 0;
  // A header that never ends is refused once it reaches the bound.
  std::string endless = "RTSP/1.0 200 OK\r\nX: " + std::string(kRtspHeaderMax, 'a');
  // Without this refusal an endless header would answer NeedMore again and again, and the caller's
  // buffer would keep growing.
  EXPECT_EQ(Parse(endless, &m, &consumed), RtspParse::Bad);
  std::string many = "RTSP/1.0 200 OK\r\n";
  // The <= makes one line more than kRtspHeaderLinesMax, the smallest count over the bound.
  for (size_t i = 0; i <= kRtspHeaderLinesMax; ++i) many += "X: 1\r\n";
  EXPECT_EQ(Parse(many + "\r\n", &m, &consumed), RtspParse::Bad);
  // The largest body is taken.
  std::string big = "RTSP/1.0 200 OK\r\nContent-Length: 65536\r\n\r\n" + std::string(kRtspBodyMax, 'b');
  ASSERT_EQ(Parse(big, &m, &consumed), RtspParse::Complete);
  EXPECT_EQ(m.body.size(), kRtspBodyMax);
}

// A missing CSeq and an unreadable one both come back as -1, and neither spoils the message: it
// still parses as Complete, leaving the caller to decide.
TEST(RtspMessage, CSeqThatIsNoNumber) {
  RtspMessage m;
  size_t consumed = 0;
  ASSERT_EQ(Parse("RTSP/1.0 200 OK\r\nCSeq: 1a\r\n\r\n", &m, &consumed), RtspParse::Complete);
  EXPECT_EQ(m.CSeq(), -1);
  ASSERT_EQ(Parse("RTSP/1.0 200 OK\r\n\r\n", &m, &consumed), RtspParse::Complete);
  EXPECT_EQ(m.CSeq(), -1);
}

TEST(RtspInterleaved, FramesAPacket) {
  std::vector<uint8_t> out;
  const uint8_t packet[] = {0x80, 0x00, 0x12, 0x34};
  ASSERT_TRUE(AppendInterleavedFrame(&out, 0, packet, sizeof packet));
  // '$', the channel, then the packet's length in two bytes, high byte first: 4 becomes 0, 4.
  EXPECT_EQ(out, (std::vector<uint8_t>{'$', 0, 0, 4, 0x80, 0x00, 0x12, 0x34}));
  std::vector<uint8_t> big(65536, 1);
  // 65536 does not fit the two length bytes. The call fails and leaves out as it was, at the 8
  // bytes of the first frame; 65535 is the largest that fits and fills both bytes with 0xff.
  EXPECT_FALSE(AppendInterleavedFrame(&out, 1, big.data(), big.size()));
  EXPECT_EQ(out.size(), 8u);
  ASSERT_TRUE(AppendInterleavedFrame(&out, 1, big.data(), 65535));
  EXPECT_EQ(out[8 + 2], 0xff);
  EXPECT_EQ(out[8 + 3], 0xff);
}

// A stream of frames and messages, fed in pieces of every size: the same
// items come out in order.
TEST(RtspIncoming, SplitsFramesAndMessagesFedInAnyPieces) {
  std::vector<uint8_t> stream;
  const uint8_t rtcp[] = {0x81, 0xc9, 0x00, 0x01, 1, 2, 3, 4};
  AppendInterleavedFrame(&stream, 1, rtcp, sizeof rtcp);
  stream.insert(stream.end(), kDescribeAnswer.begin(), kDescribeAnswer.end());
  AppendInterleavedFrame(&stream, 0, nullptr, 0);
  const std::string request = "\r\nOPTIONS * RTSP/1.0\r\nCSeq: 9\r\n\r\n";
  stream.insert(stream.end(), request.begin(), request.end());
  for (size_t piece = 1; piece <= stream.size(); ++piece) {
    SCOPED_TRACE(piece);
    RtspIncoming in;
    std::vector<std::string> items;
    for (size_t at = 0; at < stream.size(); at += piece) {
      size_t n = std::min(piece, stream.size() - at);
      // Bytes are written into the room first and counted by Commit afterwards, with the same n.
      uint8_t* room = in.Room(n);
      std::copy(stream.begin() + at, stream.begin() + at + n, room);
      in.Commit(n);
      // One piece can complete several items, so Next is called until None. With piece equal to
      // the whole stream, all four come out after a single Commit.
      for (;;) {
        RtspIncoming::Item item = in.Next();
        if (item == RtspIncoming::Item::None) break;
        ASSERT_NE(item, RtspIncoming::Item::Bad);
        if (item == RtspIncoming::Item::Interleaved) {
          items.push_back("$" + std::to_string(in.channel()) + ":" + std::to_string(in.packetSize()));
        } else {
          items.push_back(in.message().isAnswer ? std::to_string(in.message().status) : in.message().method);
        }
      }
    }
    EXPECT_EQ(items, (std::vector<std::string>{"$1:8", "200", "$0:0", "OPTIONS"}));
    EXPECT_EQ(in.Buffered(), 0u);
  }
}

// After bytes that are neither a frame nor a message there is no telling where the next item
// starts, so Bad sticks: a complete, valid answer appended later is not delivered.
TEST(RtspIncoming, BadBytesEndTheStreamForGood) {
  RtspIncoming in;
  const std::string junk = "\x16\x03\x01 hello";
  in.Append(reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
  EXPECT_EQ(in.Next(), RtspIncoming::Item::Bad);
  in.Append(reinterpret_cast<const uint8_t*>(kDescribeAnswer.data()), kDescribeAnswer.size());
  EXPECT_EQ(in.Next(), RtspIncoming::Item::Bad);
}

}  // namespace
}  // namespace talkline
