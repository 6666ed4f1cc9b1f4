// The backchannel media of a camera's description and the codec the talk
// sends on it, in the camera's order.
#include <gtest/gtest.h>

#include <string>

#include "talkline/transport/rtsp_backchannel.h"
#include "talkline/transport/rtsp_sdp.h"

namespace talkline {
namespace {

// As GStreamer's ONVIF server describes a video stream and a backchannel:
// port 0 and 0.0.0.0 on every media line of a described session.
const char kGstreamerSdp[] =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed with GStreamer\r\n"
    "t=0 0\r\n"
    "a=control:*\r\n"
    "m=video 0 RTP/AVP 26\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:26 JPEG/90000\r\n"
    "a=control:stream=0\r\n"
    "a=recvonly\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=control:stream=1\r\n"
    "a=sendonly\r\n";

// The directions are told from the talk's side: the sendonly audio line is the one the talk sends
// on, while recvonly marks what the camera sends.
TEST(RtspSdp, ReadsMediaFormatsDirectionAndControl) {
  SdpSession s;
  ASSERT_TRUE(ParseSdp(kGstreamerSdp, &s));
  EXPECT_TRUE(s.hasControl);
  EXPECT_EQ(s.control, "*");
  ASSERT_EQ(s.media.size(), 2u);
  EXPECT_EQ(s.media[0].type, "video");
  EXPECT_EQ(s.media[0].direction, "recvonly");
  EXPECT_EQ(s.media[1].type, "audio");
  EXPECT_EQ(s.media[1].proto, "RTP/AVP");
  EXPECT_EQ(s.media[1].formats, std::vector<int>{0});
  EXPECT_EQ(s.media[1].direction, "sendonly");
  EXPECT_EQ(s.media[1].control, "stream=1");
  ASSERT_NE(s.media[1].RtpMap(0), nullptr);
  EXPECT_EQ(s.media[1].RtpMap(0)->encoding, "PCMU");
  EXPECT_EQ(s.media[1].RtpMap(0)->clockRate, 8000);
}

// A description has to have its v= line. The second text holds a sendonly audio line and is still
// refused, and s.media stays empty, so a caller finds no half-read media after a false return.
TEST(RtspSdp, RefusesTextWithoutVersion) {
  SdpSession s;
  EXPECT_FALSE(ParseSdp("", &s));
  EXPECT_FALSE(ParseSdp("m=audio 0 RTP/AVP 0\r\na=sendonly\r\n", &s));
  EXPECT_TRUE(s.media.empty());
}

// Going over a bound is no error: 40 media lines with 40 formats each still parse, and what
// exceeds kSdpMediaMax and kSdpFormatsMax is dropped. Both constants must stay below 40 for this
// test to show that; raise the loops along with them.
TEST(RtspSdp, BoundsMediaAndFormats) {
  std::string text = "v=0\n";
  for (int i = 0; i < 40; ++i) {
    text += "m=audio 0 RTP/AVP";
    for (int pt = 0; pt < 40; ++pt) text += " " + std::to_string(pt);
    text += "\na=sendonly\n";
  }
  SdpSession s;
  ASSERT_TRUE(ParseSdp(text, &s));
  EXPECT_EQ(s.media.size(), kSdpMediaMax);
  EXPECT_EQ(s.media[0].formats.size(), kSdpFormatsMax);
}

// One description and the outcome expected of it. When choice is not Chosen, the loop compares
// just choice and text, so the values in between are fillers in such rows.
struct ChoiceCase {
  const char* name;
  const char* media;  // the media part of the description
  BackchannelChoice choice;
  // Counts every m= line of the description, those passed over included: in "several lines" the
  // G722 line is 0 and the chosen G726-40 line is 1.
  size_t mediaIndex;
  int payloadType;
  RtspCodec codec;
  // Bits per sample, which is the kbit/s in the name divided by the 8 kHz rate: G726-16 gives 2,
  // G726-40 gives 5. It is 0 for the codecs that are not G.726.
  int g726Bits;
  bool aal2;
  const char* text;  // the format's name, or what was offered
};

TEST(RtspBackchannel, ChoosesTheFirstFormatWeSendInTheCamerasOrder) {
  // In "camera's order" the formats are tried as 9, 98, 8, 0: 9 is G722, which the talk does not
  // send, and 98 maps to G726-16, so it wins before the static 8 and 0 are reached. In "nothing we
  // send" the offer gathers the formats of both audio lines; 9 gets its name without an rtpmap,
  // while 2 appears by its number.
  const ChoiceCase cases[] = {
      {"pcmu", "m=audio 0 RTP/AVP 0\na=rtpmap:0 PCMU/8000\na=sendonly\n", BackchannelChoice::Chosen, 0, 0,
       RtspCodec::MuLaw, 0, false, "PCMU/8000"},
      {"static pcma without rtpmap", "m=audio 0 RTP/AVP 8\na=sendonly\n", BackchannelChoice::Chosen, 0, 8,
       RtspCodec::ALaw, 0, false, "PCMA/8000"},
      {"g726 dynamic", "m=audio 0 RTP/AVP 96\na=rtpmap:96 G726-32/8000\na=sendonly\n", BackchannelChoice::Chosen, 0,
       96, RtspCodec::G726, 4, false, "G726-32/8000"},
      {"aal2 in lower case", "m=audio 0 RTP/AVP 97\na=rtpmap:97 aal2-g726-24/8000\na=sendonly\n",
       BackchannelChoice::Chosen, 0, 97, RtspCodec::G726, 3, true, "aal2-g726-24/8000"},
      // Several formats on one line: the first we send, not the best.
      {"camera's order", "m=audio 0 RTP/AVP 9 98 8 0\na=rtpmap:98 G726-16/8000\na=sendonly\n",
       BackchannelChoice::Chosen, 0, 98, RtspCodec::G726, 2, false, "G726-16/8000"},
      // Several backchannel lines, one codec each: the first usable line.
      {"several lines",
       "m=audio 0 RTP/AVP 9\na=sendonly\n"
       "m=audio 0 RTP/AVP 96\na=rtpmap:96 G726-40/8000\na=sendonly\n"
       "m=audio 0 RTP/AVP 0\na=sendonly\n",
       BackchannelChoice::Chosen, 1, 96, RtspCodec::G726, 5, false, "G726-40/8000"},
      // The camera's microphone (recvonly, or no direction) is no backchannel.
      {"microphone first",
       "m=audio 0 RTP/AVP 0\na=recvonly\nm=audio 0 RTP/AVP 0\n"
       "m=audio 0 RTP/AVP 8\na=sendonly\n",
       BackchannelChoice::Chosen, 2, 8, RtspCodec::ALaw, 0, false, "PCMA/8000"},
      {"rtpmap overrides a static number", "m=audio 0 RTP/AVP 0\na=rtpmap:0 PCMA/8000\na=sendonly\n",
       BackchannelChoice::Chosen, 0, 0, RtspCodec::ALaw, 0, false, "PCMA/8000"},
      {"wrong rate and channels skipped",
       "m=audio 0 RTP/AVP 96 97 98\na=rtpmap:96 G726-32/16000\na=rtpmap:97 PCMU/8000/2\n"
       "a=rtpmap:98 PCMU/8000/1\na=sendonly\n",
       BackchannelChoice::Chosen, 0, 98, RtspCodec::MuLaw, 0, false, "PCMU/8000"},
      {"no backchannel", "m=video 0 RTP/AVP 26\nm=audio 0 RTP/AVP 0\na=recvonly\n",
       BackchannelChoice::NoBackchannel, 0, -1, RtspCodec::MuLaw, 0, false, ""},
      {"sendonly video is no backchannel", "m=video 0 RTP/AVP 26\na=sendonly\n", BackchannelChoice::NoBackchannel, 0,
       -1, RtspCodec::MuLaw, 0, false, ""},
      {"a line without formats", "m=audio 0 RTP/AVP\na=sendonly\n", BackchannelChoice::NoCodec, 0, -1,
       RtspCodec::MuLaw, 0, false, "no format at all"},
      {"nothing we send",
       "m=audio 0 RTP/AVP 9 96 2\na=rtpmap:96 opus/48000/2\na=sendonly\n"
       "m=audio 0 RTP/AVP 97\na=rtpmap:97 G726-32/16000\na=sendonly\n",
       BackchannelChoice::NoCodec, 0, -1, RtspCodec::MuLaw, 0, false,
       "G722/8000, opus/48000/2, payload type 2, G726-32/16000"},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    SdpSession s;
    ASSERT_TRUE(ParseSdp(std::string("v=0\ns=-\n") + c.media, &s));
    BackchannelFormat f;
    std::string offered;
    ASSERT_EQ(ChooseBackchannel(s, &f, &offered), c.choice);
    if (c.choice != BackchannelChoice::Chosen) {
      EXPECT_EQ(offered, c.text);
      continue;
    }
    EXPECT_EQ(f.media, c.mediaIndex);
    EXPECT_EQ(f.payloadType, c.payloadType);
    EXPECT_EQ(f.codec, c.codec);
    EXPECT_EQ(f.g726Bits, c.g726Bits);
    EXPECT_EQ(f.aal2, c.aal2);
    EXPECT_EQ(f.name, c.text);
    // A successful choice leaves offered empty even when formats were passed over on the way, as 9
    // was in "camera's order".
    EXPECT_EQ(offered, "");
  }
}

TEST(RtspBackchannel, SessionLevelDirectionHolds) {
  SdpSession s;
  ASSERT_TRUE(ParseSdp("v=0\na=sendonly\nm=audio 0 RTP/AVP 0\nm=audio 0 RTP/AVP 8\na=recvonly\n", &s));
  BackchannelFormat f;
  std::string offered;
  ASSERT_EQ(ChooseBackchannel(s, &f, &offered), BackchannelChoice::Chosen);
  EXPECT_EQ(f.media, 0u);
}

TEST(RtspBackchannel, TheGStreamerCamerasDescription) {
  SdpSession s;
  ASSERT_TRUE(ParseSdp(kGstreamerSdp, &s));
  BackchannelFormat f;
  std::string offered;
  ASSERT_EQ(ChooseBackchannel(s, &f, &offered), BackchannelChoice::Chosen);
  EXPECT_EQ(f.media, 1u);
  EXPECT_EQ(f.payloadType, 0);
  EXPECT_EQ(s.media[f.media].control, "stream=1");
}

}  // namespace
}  // namespace talkline
