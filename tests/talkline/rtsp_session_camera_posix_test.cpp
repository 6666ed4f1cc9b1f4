// RTSP backchannel sessions against GStreamer's ONVIF RTSP server: whole
// talks decoded by the camera, Digest and Basic logins, cameras without a
// backchannel or without a codec we send, TCP refused and UDP used, the camera closing,
// the keep-alive holding a short session, and a stop at every step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/onvif_camera_posix.h"
#include "support/scratch_dir.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/transport/rtsp_session.h"

namespace talkline {
namespace {

using talkline_test::OnvifCamera;
using talkline_test::ReadCameraWav;
using talkline_test::ScratchDir;

// Sessions poll this through KeepGoingFlag. It is only ever set to true here, so they run without
// a stop; the stop is tested through KeepGoingCounted instead.
std::atomic<bool> g_keepGoing{true};
bool KeepGoingFlag() { return g_keepGoing.load(); }

// A stop that comes at the n-th look at the flag.
std::atomic<int> g_looksLeft{0};
// fetch_sub returns the value before the subtraction: with g_looksLeft at 3, three looks return
// true and the fourth false. The counter then goes on below zero, so every later look says stop as
// well.
bool KeepGoingCounted() { return g_looksLeft.fetch_sub(1) > 0; }

// The temporary stream is closed at the end of its statement, so the password is in the file
// before the path reaches a camera.
std::string WritePassword(const ScratchDir& dir, const std::string& password) {
  std::string path = dir.Path() + "/pw";
  std::ofstream(path) << password << "\n";
  return path;
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value; after a failed
// parse the test is marked failed but goes on.
RtspUrl Url(const OnvifCamera& camera) {
  RtspUrl url;
  EXPECT_EQ(ParseRtspUrl(camera.Url().c_str(), &url), RtspUrlError::None);
  return url;
}

// A constant in place of a random source, so that what the authenticator draws is the same on
// every run.
uint32_t Random() { return 0x5eed1234u; }

// Speech-like test audio: two tones and a slow sweep.
std::vector<int16_t> TestAudio(size_t count) {
  std::vector<int16_t> s(count);
  uint32_t noise = 1;
  for (size_t i = 0; i < count; ++i) {
    // A linear congruential generator with a fixed seed: unsigned overflow wraps by definition,
    // and every call gives the same noise. The upper bits are used below because the low ones
    // repeat after short periods.
    noise = noise * 1103515245u + 12345u;
    // A square wave of 6000 up and down that flips every 40 samples (100 Hz at 8000 samples a
    // second), plus noise from -2000 to 2000. The sum stays within 8000 either way, so the cast to
    // int16_t loses nothing.
    int v = static_cast<int>(6000 * ((i / 40) % 2 ? 1 : -1)) + static_cast<int>((noise >> 16) % 4001) - 2000;
    s[i] = static_cast<int16_t>(v);
  }
  return s;
}

// Sends audio as 20 ms RTP packets of one codec, in real time after a first
// burst of 500 ms (as a queue's backlog goes at PLAY), servicing the session.
RtspEnd Talk(RtspSession& session, const std::vector<int16_t>& audio, RtspCodec codec) {
  uint16_t sequence = 1000;
  uint32_t timestamp = 5000;
  const auto start = std::chrono::steady_clock::now();
  // Only whole packets are sent; a tail shorter than 160 samples would be dropped. The lengths
  // used here divide evenly, for example 16000 samples into 100 packets.
  for (size_t at = 0, n = 0; at + 160 <= audio.size(); at += 160, ++n) {
    // 0x80 is RTP version 2 without padding, extension or contributing sources. The second byte
    // carries the marker bit on the first packet only, over the payload type the session
    // negotiated.
    uint8_t packet[12 + 160] = {0x80, static_cast<uint8_t>((n == 0 ? 0x80 : 0) | session.format().payloadType)};
    packet[2] = static_cast<uint8_t>(sequence >> 8);
    packet[3] = static_cast<uint8_t>(sequence);
    for (int b = 0; b < 4; ++b) packet[4 + b] = static_cast<uint8_t>(timestamp >> (24 - 8 * b));
    // The first byte of the SSRC; the other three stay zero, so the source is the same for the
    // whole talk.
    packet[8] = 0x12;
    for (size_t i = 0; i < 160; ++i)
      packet[12 + i] = codec == RtspCodec::MuLaw ? LinearToMuLaw(audio[at + i]) : LinearToALaw(audio[at + i]);
    RtspEnd end = session.SendRtp(packet, sizeof packet);
    if (end != RtspEnd::None) return end;
    ++sequence;
    // The RTP timestamp counts samples, and 160 of them are 20 ms at 8000 a second.
    timestamp += 160;
    // Called after each packet because a keep-alive that falls due is sent from here, not from a
    // thread of its own in this test.
    end = session.Service();
    if (end != RtspEnd::None) return end;
    // The deadlines count from the start, so a late packet does not delay those after it. The
    // first wait follows packet n = 25 and lasts until 20 ms after the start; n = 99 waits until
    // 1500 ms.
    if (n >= 25) std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (n - 24)));
  }
  return RtspEnd::None;
}

// G.711 is lossy, so the camera can give back only the decoded values, not the originals. Coding
// and decoding the samples here gives the exact sequence to compare with.
std::vector<int16_t> RoundTrip(const std::vector<int16_t>& audio, RtspCodec codec) {
  std::vector<uint8_t> coded(audio.size());
  for (size_t i = 0; i < audio.size(); ++i)
    coded[i] = codec == RtspCodec::MuLaw ? LinearToMuLaw(audio[i]) : LinearToALaw(audio[i]);
  std::vector<int16_t> back(audio.size());
  if (codec == RtspCodec::MuLaw) {
    DecodeMuLawBuffer(back.data(), coded.data(), coded.size());
  } else {
    DecodeALawBuffer(back.data(), coded.data(), coded.size());
  }
  return back;
}

class RtspSessionCamera : public ::testing::Test {
 protected:
  void SetUp() override { g_keepGoing = true; }
  void TearDown() override {
    if (HasFailure()) std::printf("camera:\n%s\n", camera_.Stop().c_str());
  }
  bool StartCamera(std::vector<std::string> options) {
    options.push_back("--wav");
    options.push_back(wav_);
    return camera_.Start(options);
  }
  // The order of these members matters: wav_ is built from dir_, and camera_ is destroyed before
  // the directory it writes into.
  ScratchDir dir_;
  std::string wav_ = dir_.Path() + "/heard.wav";
  OnvifCamera camera_;
};

TEST_F(RtspSessionCamera, WholeTalksAreDecodedExactly) {
  struct Case {
    const char* codec;
    RtspCodec expected;
    int payloadType;
  } const cases[] = {{"pcmu", RtspCodec::MuLaw, 0}, {"pcma", RtspCodec::ALaw, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    OnvifCamera camera;
    const std::string wav = dir_.Path() + "/" + c.codec + ".wav";
    ASSERT_TRUE(camera.Start({"--codec", c.codec, "--wav", wav, "--once"}));
    RtspAuthenticator auth("", "", Random);
    RtspSession session(Url(camera), auth, KeepGoingFlag);
    ASSERT_EQ(session.Open(), RtspEnd::None) << RtspEndText(RtspEnd::None, session, "");
    EXPECT_EQ(session.format().codec, c.expected);
    EXPECT_EQ(session.format().payloadType, c.payloadType);
    EXPECT_EQ(session.keepAlive(), KeepAliveMethod::GetParameter);
    EXPECT_EQ(session.timeoutS(), 60);
    const std::vector<int16_t> audio = TestAudio(8000 * 2);
    ASSERT_EQ(Talk(session, audio, c.expected), RtspEnd::None);
    // Let the last packets reach the decoder before the TEARDOWN.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.Close();
    ASSERT_TRUE(camera.WaitFor("wav")) << camera.Stop();
    // The file is read only after the camera has reported it with its wav event.
    std::vector<int16_t> heard = ReadCameraWav(wav);
    const std::vector<int16_t> expected = RoundTrip(audio, c.expected);
    // For 16000 samples this allows 15840, one packet less. The upper bound below also keeps
    // expected[same] within range in the loop that follows.
    ASSERT_GE(heard.size(), expected.size() * 99 / 100);
    ASSERT_LE(heard.size(), expected.size());
    size_t same = 0;
    while (same < heard.size() && heard[same] == expected[same]) ++same;
    // The loop counts the equal samples from the start, so a packet lost, doubled or shifted
    // anywhere but at the very end fails here.
    EXPECT_EQ(same, heard.size()) << "first difference at sample " << same;
    camera.Stop();
  }
}

TEST_F(RtspSessionCamera, Logins) {
  struct Case {
    const char* name;
    bool basic;
    const char* user;
    const char* password;
    RtspEnd end;
    const char* text;  // part of the end's line
  } const cases[] = {
      {"Digest accepted", false, "admin", "secret", RtspEnd::None, ""},
      {"Digest, wrong password", false, "admin", "wrong", RtspEnd::LoginRefused, "401"},
      {"Digest, no user", false, "", "", RtspEnd::NoCredentials, "give a user and a password"},
      {"Basic accepted", true, "admin", "secret", RtspEnd::None, ""},
      {"Basic, wrong password", true, "admin", "wrong", RtspEnd::LoginRefused, "check the password"},
  };
  // The camera holds the same password in every case; only what the client gives changes.
  const std::string pw = WritePassword(dir_, "secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnvifCamera camera;
    std::vector<std::string> options = {"--user", "admin", "--password-file", pw};
    if (c.basic) options.push_back("--basic");
    ASSERT_TRUE(camera.Start(options));
    RtspAuthenticator auth(c.user, c.password, Random);
    RtspSession session(Url(camera), auth, KeepGoingFlag);
    RtspEnd end = session.Open();
    const std::string text = RtspEndText(end, session, c.user);
    EXPECT_EQ(end, c.end) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    // The text shown to the user must not contain the password. An empty password would be found
    // at position 0 of any string, so a control character stands in for it.
    EXPECT_EQ(text.find(c.password[0] ? c.password : "\x01"), std::string::npos) << text;
    if (end == RtspEnd::None) {
      EXPECT_TRUE(session.authenticated());
      // 4000 samples are 25 packets, n = 0 to 24, so this talk goes out without a single wait.
      EXPECT_EQ(Talk(session, TestAudio(8000 / 2), RtspCodec::MuLaw), RtspEnd::None);
    }
    session.Close();
    camera.Stop();
  }
}

TEST_F(RtspSessionCamera, CamerasThatTakeNoTalk) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    RtspEnd end;
    const char* text;
  } const cases[] = {
      {"551", {"--no-backchannel", "551"}, RtspEnd::NoBackchannel, "no audio backchannel (it answered 551"},
      {"no backchannel media", {"--no-backchannel", "sdp"}, RtspEnd::NoBackchannel, "no audio backchannel"},
      {"a codec we do not send", {"--codec", "g722"}, RtspEnd::NoCodec, "it offered G722/8000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnvifCamera camera;
    ASSERT_TRUE(camera.Start(c.options));
    RtspAuthenticator auth("", "", Random);
    RtspSession session(Url(camera), auth, KeepGoingFlag);
    RtspEnd end = session.Open();
    const std::string text = RtspEndText(end, session, "");
    EXPECT_EQ(end, c.end) << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    session.Close();
    camera.Stop();
  }
}

TEST_F(RtspSessionCamera, TcpRefusedAndUdpUsed) {
  ASSERT_TRUE(StartCamera({"--no-tcp", "--codec", "pcma"}));
  RtspAuthenticator auth("", "", Random);
  RtspSession session(Url(camera_), auth, KeepGoingFlag);
  ASSERT_EQ(session.Open(), RtspEnd::None) << RtspEndText(RtspEnd::None, session, "");
  // The camera takes no TCP transport, so Open must have fallen back by itself: the test asks for
  // UDP nowhere.
  EXPECT_TRUE(session.overUdp());
  const std::vector<int16_t> audio = TestAudio(8000 * 2);
  ASSERT_EQ(Talk(session, audio, RtspCodec::ALaw), RtspEnd::None);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  session.Close();
  ASSERT_TRUE(camera_.WaitFor("wav"));
  std::vector<int16_t> heard = ReadCameraWav(wav_);
  const std::vector<int16_t> expected = RoundTrip(audio, RtspCodec::ALaw);
  ASSERT_GE(heard.size(), expected.size() * 99 / 100);
  size_t same = 0;
  while (same < heard.size() && same < expected.size() && heard[same] == expected[same]) ++same;
  // The loop stops at the shorter of the two, so a recording longer than expected fails here too,
  // as does one datagram lost in the middle.
  EXPECT_EQ(same, heard.size()) << "first difference at sample " << same;
}

TEST_F(RtspSessionCamera, NoCameraListening) {
  OnvifCamera camera;
  ASSERT_TRUE(camera.Start({}));
  // The URL is taken while the camera still runs, because the port is known from it.
  RtspUrl url = Url(camera);
  camera.Stop();  // its port is closed now
  RtspAuthenticator auth("", "", Random);
  RtspSession session(url, auth, KeepGoingFlag);
  EXPECT_EQ(session.Open(), RtspEnd::ConnectFailed);
}

TEST_F(RtspSessionCamera, KeepAliveHoldsASessionShorterThanTheTalk) {
  ASSERT_TRUE(StartCamera({"--timeout", "2"}));
  RtspAuthenticator auth("", "", Random);
  RtspSession session(Url(camera_), auth, KeepGoingFlag);
  ASSERT_EQ(session.Open(), RtspEnd::None);
  EXPECT_EQ(session.timeoutS(), 2);
  // The 250 packets take about 4.5 s, more than twice the 2 s time-out, so the session outlives it
  // only through the keep-alives that Talk sends by way of Service.
  ASSERT_EQ(Talk(session, TestAudio(8000 * 5), RtspCodec::MuLaw), RtspEnd::None);
  EXPECT_GE(session.keepAlivesSent(), 3u);
  session.Close();
  ASSERT_TRUE(camera_.WaitFor("wav"));
  // substr from position 0 is valid on a shorter event too. Comparing just the first seven letters
  // matches the event whatever follows the word.
  for (const std::string& e : camera_.Events()) EXPECT_NE(e.substr(0, 7), "expired");
  EXPECT_GE(ReadCameraWav(wav_).size(), 8000u * 5 * 99 / 100);
}

TEST_F(RtspSessionCamera, TheCameraClosingMidTalkEndsTheSession) {
  // Without keep-alives the camera ends the session after its time-out.
  ASSERT_TRUE(StartCamera({"--timeout", "1"}));
  RtspAuthenticator auth("", "", Random);
  RtspSession session(Url(camera_), auth, KeepGoingFlag);
  ASSERT_EQ(session.Open(), RtspEnd::None);
  RtspEnd end = RtspEnd::None;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // One packet is sent over and over with its sequence number and timestamp at zero: the test
  // looks at how the session ends, not at the audio.
  uint8_t packet[12 + 160] = {0x80, 0x00};
  while (end == RtspEnd::None && std::chrono::steady_clock::now() < until) {
    end = session.SendRtp(packet, sizeof packet);
    // The close can show itself in three ways: as the result of SendRtp, as a connection no longer
    // open, or as Closed from the read below. Whichever comes first ends the loop.
    if (end == RtspEnd::None) end = session.connection().open() ? RtspEnd::None : RtspEnd::ClosedByCamera;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Drain without keep-alives: the connection's own read.
    if (end == RtspEnd::None) {
      // connection() gives a const reference, and Drain needs one that is not.
      RtspIo io = const_cast<RtspConnection&>(session.connection()).Drain(0);
      if (io == RtspIo::Closed) end = RtspEnd::ClosedByCamera;
    }
  }
  // If the 10 s run out first, end is still None and this fails.
  EXPECT_EQ(end, RtspEnd::ClosedByCamera);
  EXPECT_TRUE(camera_.WaitFor("expired"));
  session.Close();
}

// The stop at every look the session takes at it, from the connect to
// PLAY: each ends with Stopped (or, past the last look, a session that is
// up), and promptly.
TEST_F(RtspSessionCamera, StopAtEveryStep) {
  const std::string pw = WritePassword(dir_, "secret");
  ASSERT_TRUE(StartCamera({"--user", "admin", "--password-file", pw}));
  bool reachedPlay = false;
  // Each round lets one more look pass than the last, until Open completes. The limit of 400 only
  // keeps the loop finite.
  for (int looks = 0; looks < 400 && !reachedPlay; ++looks) {
    SCOPED_TRACE(looks);
    // Set before Open, which takes the looks: 0 stops at the first one, 5 lets five pass and stops
    // at the sixth.
    g_looksLeft = looks;
    // A new authenticator and session each round, so that no challenge or connection from a
    // stopped round carries over.
    RtspAuthenticator auth("admin", "secret", Random);
    RtspSession session(Url(camera_), auth, KeepGoingCounted);
    const auto start = std::chrono::steady_clock::now();
    RtspEnd end = session.Open();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(end == RtspEnd::Stopped || end == RtspEnd::None) << RtspEndText(end, session, "admin");
    EXPECT_LT(took, std::chrono::seconds(5));
    reachedPlay = end == RtspEnd::None;
    // After a stopped round the counter is already below zero, so Close runs while the flag still
    // says stop.
    session.Close();
  }
  // Without this, a session that was stopped in all 400 rounds would pass without ever having
  // reached PLAY.
  EXPECT_TRUE(reachedPlay);
}

}  // namespace
}  // namespace talkline
