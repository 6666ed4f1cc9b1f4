// Whole RTSP talks through AudioRecord_SendClientRtsp into GStreamer's ONVIF
// camera: the committed speech sample captured from its file, decoded by
// the camera exactly (mu-law, A-law) or as a file round trip gives it
// (G.726), a Digest login, and the talks the camera does not take with
// their end reasons in the talk status.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/onvif_camera_posix.h"
#include "support/scratch_dir.h"
#include "talkline.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/talk/packet_queue.h"

namespace {

using talkline_test::OnvifCamera;
using talkline_test::ReadCameraWav;

// The same file is the capture source and the reference for what the camera hears. The macro must
// be a string literal, since it is joined to the path at compile time.
const std::string kSpeech = CAMTALK_SOURCE_DIR "/samples/speech_8k.wav";

talkline_talk_status Status() {
  talkline_talk_status s;
  std::memset(&s, 0, sizeof s);
  // size is filled in before the call; the rest starts at zero.
  s.size = sizeof s;
  AudioRecord_GetTalkStatus(&s);
  return s;
}

void WaitUntilStopped() {
  // Waits at most about 10 s. The ASSERT below leaves only this helper, so a caller goes on after
  // a failure.
  for (int i = 0; i < 1000 && AreAllThreadsStop() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(AreAllThreadsStop(), 1);
}

// Talks the speech sample: starts, waits until the file has been captured
// and the queue has drained, stops.
void TalkSpeech(const std::string& url, const char* user, const char* password, int talkMs) {
  // The queue is global to the process, so packets left from an earlier talk would otherwise be
  // heard at the start of this one.
  while (talkline::g_packetQueue.Pop()) {
  }
  ASSERT_EQ(AudioRecord_SetCaptureSource(("file:" + kSpeech).c_str()), 1);
  SetPlayVol(50);
  AudioRecord_SendClientRtsp(1, url.c_str(), user, password);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(talkMs);
  while (std::chrono::steady_clock::now() < until) {
    talkline_talk_status s = Status();
    // A talk that ends by itself, as after a refused login, cuts the wait short; otherwise it
    // lasts the full talkMs.
    if (s.senderState == TALKLINE_SENDER_ENDED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // At most about 1 s, so a sender that no longer takes packets cannot hang the test.
  for (int i = 0; i < 100 && talkline::g_packetQueue.Count() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last packets reach the decoder
  AudioRecord_SendClientRtsp(0, nullptr, nullptr, nullptr);
  WaitUntilStopped();
}

std::vector<int16_t> SpeechSamples() {
  std::vector<int16_t> s = ReadCameraWav(kSpeech);  // the same reader: 16-bit mono or stereo
  return s;
}

// The ratio of signal energy to error energy over the first n samples, which both vectors must
// have. With no error at all the divisor becomes 1, which avoids a division by zero.
double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, size_t n) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < n; ++i) {
    signal += double(ref[i]) * ref[i];
    noise += (double(ref[i]) - got[i]) * (double(ref[i]) - got[i]);
  }
  return 10 * std::log10(signal / (noise > 0 ? noise : 1));
}

TEST(RtspTalk, SpeechReachesTheCamera) {
  const std::vector<int16_t> speech = SpeechSamples();
  // More than 30000 samples are at least 3.75 s at 8000 a second, so an empty or cut file cannot
  // make the comparisons pass.
  ASSERT_GT(speech.size(), 30000u);
  struct Case {
    const char* codec;
    const char* name;
    int payloadType;
    // G.711 codes each sample by itself and can be compared exactly. G.726 is adaptive and lossy,
    // so those cases ask for a signal-to-noise ratio instead: 15 dB is a signal with about 32
    // times the energy of the error.
    bool exact;
    double floorDb;
  } const cases[] = {{"pcmu", "PCMU/8000", 0, true, 0},
                     {"pcma", "PCMA/8000", 8, true, 0},
                     {"g726-32", "G726-32/8000", 96, false, 15.0},
                     {"aal2-g726-32", "AAL2-G726-32/8000", 97, false, 15.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    talkline_test::ScratchDir dir;
    const std::string wav = dir.Path() + "/heard.wav";
    OnvifCamera camera;
    ASSERT_TRUE(camera.Start({"--codec", c.codec, "--wav", wav}));
    TalkSpeech(camera.Url(), "", "", 7000);
    // Read after the talk has stopped: the status still holds the values of the last talk.
    talkline_talk_status s = Status();
    EXPECT_EQ(s.senderEnd, TALKLINE_END_STOPPED);
    EXPECT_EQ(s.rtspPayloadType, c.payloadType);
    EXPECT_STREQ(s.rtspCodec, c.name);
    EXPECT_EQ(s.rtspSessionTimeout, 60);
    EXPECT_EQ(s.httpStatus, 200);
    ASSERT_TRUE(camera.WaitFor("wav")) << camera.Stop();
    const std::vector<int16_t> heard = ReadCameraWav(wav);
    ASSERT_GE(heard.size(), speech.size() * 99 / 100) << camera.Stop();
    // The last hundredth is left out because the end of the talk may not reach the file. Both
    // vectors hold at least n samples by the check above.
    const size_t n = speech.size() * 99 / 100;
    if (c.exact) {
      std::vector<uint8_t> coded(n);
      std::vector<int16_t> expected(n);
      for (size_t i = 0; i < n; ++i)
        coded[i] = c.payloadType == 0 ? talkline::LinearToMuLaw(speech[i]) : talkline::LinearToALaw(speech[i]);
      if (c.payloadType == 0) {
        talkline::DecodeMuLawBuffer(expected.data(), coded.data(), n);
      } else {
        talkline::DecodeALawBuffer(expected.data(), coded.data(), n);
      }
      size_t same = 0;
      while (same < n && heard[same] == expected[same]) ++same;
      EXPECT_EQ(same, n) << "first difference at sample " << same;
    } else {
      EXPECT_GE(SnrDb(speech, heard, n), c.floorDb);
    }
    camera.Stop();
  }
}

TEST(RtspTalk, TalksTheCameraDoesNotTake) {
  talkline_test::ScratchDir dir;
  const std::string pw = dir.Path() + "/pw";
  std::ofstream(pw) << "secret\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* password;
    int end;
    int status;
  } const cases[] = {
      {"Digest accepted", {"--user", "admin", "--password-file", pw}, "secret", TALKLINE_END_STOPPED, 200},
      {"wrong password", {"--user", "admin", "--password-file", pw}, "wrong", TALKLINE_END_LOGIN_REFUSED, 401},
      {"551", {"--no-backchannel", "551"}, "", TALKLINE_END_NO_BACKCHANNEL, 551},
      {"no codec we send", {"--codec", "g722"}, "", TALKLINE_END_NO_CODEC, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnvifCamera camera;
    ASSERT_TRUE(camera.Start(c.options));
    // An accepted talk needs only 1.5 s, since the audio is not compared here. For the others 4 s
    // is just the limit, as TalkSpeech returns early once the sender has ended.
    TalkSpeech(camera.Url(), "admin", c.password, c.end == TALKLINE_END_STOPPED ? 1500 : 4000);
    talkline_talk_status s = Status();
    EXPECT_EQ(s.senderEnd, c.end);
    // Without a common codec the status is still 200: the camera answered the request, and the
    // talk ended over what it offered.
    EXPECT_EQ(s.httpStatus, c.status);
    // The conditional applies to the whole condition before it, so 1 is expected only for a talk
    // that ran until the stop and was given a password.
    EXPECT_EQ(s.authenticated, c.end == TALKLINE_END_STOPPED && c.password[0] ? 1 : 0);
    camera.Stop();
  }
}

TEST(RtspTalk, UrlsThatStartNothing) {
  // The checks below read state shared by the whole process, so any talk from before has to be
  // over first.
  AudioRecord_SendClientRtsp(0, nullptr, nullptr, nullptr);
  WaitUntilStopped();
  // 17 characters and 1024 more make a URL of 1041, well formed apart from its length.
  const std::string longUrl = "rtsp://127.0.0.1/" + std::string(1024, 'a');
  for (const std::string& url : {longUrl, std::string("http://127.0.0.1/x"), std::string("")}) {
    AudioRecord_SendClientRtsp(1, url.c_str(), "admin", "pw");
    // Checked right after the call without a wait, so the URL must be refused in the call itself
    // and not later by a worker thread.
    EXPECT_EQ(IsTalkFunctionRunning(), 0);
    EXPECT_EQ(AreAllThreadsStop(), 1);
  }
  // Apart from the loop because a std::string cannot be made from a null pointer.
  AudioRecord_SendClientRtsp(1, nullptr, "admin", "pw");
  EXPECT_EQ(IsTalkFunctionRunning(), 0);
}

}  // namespace
