// talkline-talk end to end: talks from the committed speech sample into
// camsim over both transports, Ctrl-C, and the failures a user meets (no
// camera, a refused login).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <thread>

#include "e2e/support/process.h"
#include "e2e/support/wav.h"

namespace e2e {
namespace {

const std::string kSpeech = std::string(CAMTALK_SOURCE_DIR) + "/samples/speech_8k.wav";
const char kSecret[] = "s3cret-Pass";

std::vector<int16_t> SpeechSamples() {
  Wav w;
  EXPECT_TRUE(ReadWav(kSpeech, &w));
  return Left(w);
}

// camsim as the camera: started on a free port it prints first.
class Camera {
 public:
  bool Start(std::vector<std::string> args) {
    args.insert(args.begin(), Tool("camsim"));
    args.push_back("--once");
    if (!bg_.Start(args)) return false;
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      std::string out = bg_.Output();
      size_t eol = out.find('\n');
      if (eol != std::string::npos) {
        std::string first = out.substr(0, eol);
        size_t digits = first.find_last_not_of("0123456789");
        port_ = std::atoi(first.substr(digits == std::string::npos ? 0 : digits + 1).c_str());
      }
      if (!bg_.Running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return port_ > 0;
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  // Waits for camsim to end by itself after the talk (--once), at most 10 s,
  // then ends it; endedByItself says which.
  RunResult Finish() {
    for (int i = 0; i < 400 && bg_.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    endedByItself = !bg_.Running();
    return bg_.Stop(SIGTERM, std::chrono::seconds(0));
  }
  bool endedByItself = false;

 private:
  Background bg_;
  int port_ = 0;
};

RunResult Talk(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> cmd = {Tool("talkline-talk")};
  cmd.insert(cmd.end(), args.begin(), args.end());
  return Execute(cmd, std::chrono::seconds(60), env);
}

// The sample through G.711 mu-law and back, as the camera must hear it.
std::vector<int16_t> MuLawRoundTrip(const std::vector<int16_t>& in, const TempDir& dir) {
  Wav w{8000, 1, in};
  WriteWav(dir.File("ref.wav"), w);
  Execute({Tool("talkline-codec"), "encode", "--codec", "mulaw", dir.File("ref.wav"), dir.File("ref.ul")});
  Execute({Tool("talkline-codec"), "decode", "--codec", "mulaw", dir.File("ref.ul"), dir.File("ref-back.wav")});
  Wav back;
  ReadWav(dir.File("ref-back.wav"), &back);
  return back.samples;
}

TEST(TalklineTalk, HttpTalkWithDigestDeliversTheWholeFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("password"), std::string(kSecret) + "\n"));
  Camera camera;
  ASSERT_TRUE(camera.Start({"--http", "127.0.0.1:0", "--user", "admin", "--realm", "cam", "--password-file",
                            dir.File("password"), "--codec", "mulaw", "--wav", dir.File("heard.wav")}));
  RunResult talk = Talk({"--http", camera.Address(), "--user", "admin", "--password-file", dir.File("password"),
                         "--input", kSpeech, "--gain", "50", "--verbose"});
  RunResult cam = camera.Finish();
  EXPECT_EQ(talk.exitCode, 0) << talk.err;
  EXPECT_TRUE(camera.endedByItself) << "camsim --once did not end after the talk";
  EXPECT_NE(cam.out.find("auth=ok"), std::string::npos) << cam.out;
  EXPECT_NE(talk.err.find("logged in with Digest"), std::string::npos) << talk.err;
  // Plain status lines, as standard error is not a terminal.
  EXPECT_NE(talk.err.find("sender: streaming"), std::string::npos) << talk.err;
  // The password shows nowhere.
  EXPECT_EQ(talk.err.find(kSecret), std::string::npos);
  EXPECT_EQ(talk.out.find(kSecret), std::string::npos);

  // Everything of the file arrived, to the last sample, at gain 50 exactly as
  // mu-law gives it back; after it only the silence of the talk's end.
  Wav heard;
  ASSERT_TRUE(ReadWav(dir.File("heard.wav"), &heard)) << cam.out << cam.err;
  std::vector<int16_t> expected = MuLawRoundTrip(SpeechSamples(), dir);
  ASSERT_GE(heard.samples.size(), expected.size()) << "the end of the file was lost";
  std::vector<int16_t> start(heard.samples.begin(), heard.samples.begin() + static_cast<long>(expected.size()));
  EXPECT_EQ(start, expected);
}

TEST(TalklineTalk, UdpTalkWithG726ArrivesWithinTheCodecsQuality) {
  TempDir dir;
  Camera camera;
  ASSERT_TRUE(camera.Start({"--udp", "127.0.0.1:0", "--codec", "g726-32", "--wav", dir.File("heard.wav")}));
  RunResult talk = Talk({"--udp", camera.Address(), "--codec", "g726-32", "--input", kSpeech});
  RunResult cam = camera.Finish();
  ASSERT_EQ(talk.exitCode, 0) << talk.err;
  EXPECT_TRUE(camera.endedByItself) << "camsim --once did not end 2 s after the last datagram";
  Wav heard;
  ASSERT_TRUE(ReadWav(dir.File("heard.wav"), &heard)) << cam.out << cam.err;
  std::vector<int16_t> speech = SpeechSamples();
  ASSERT_GE(heard.samples.size(), speech.size() - 8) << "the end of the file was lost";
  EXPECT_GT(SnrDb(speech, heard.samples), 15.0);
}

// An IPv6 address with its scope, as the loopback interface's name.
TEST(TalklineTalk, UdpTalkReachesAScopedIpv6Address) {
  TempDir dir;
  Camera camera;
  if (!camera.Start({"--udp", "[::1]:0", "--codec", "mulaw", "--wav", dir.File("heard.wav")}))
    GTEST_SKIP() << "no IPv6 loopback here";
  RunResult talk = Talk({"--udp", "[::1%lo]:" + std::to_string(camera.Port()), "--tone", "440", "--seconds", "2.5"});
  RunResult cam = camera.Finish();
  EXPECT_EQ(talk.exitCode, 0) << talk.err;
  size_t at = cam.out.find("datagrams=");
  ASSERT_NE(at, std::string::npos) << cam.out;
  EXPECT_GT(std::atoi(cam.out.c_str() + at + 10), 0) << cam.out;
  EXPECT_NE(cam.out.find("bad_headers=0"), std::string::npos) << cam.out;
}

// ALSA's null PCM delivers faster than real time and writes nothing: a talk
// of 3 s sends at most 3 s, all of it silence.
TEST(TalklineTalk, NullDeviceTalkSendsItsLengthOfSilence) {
  TempDir dir;
  Camera camera;
  ASSERT_TRUE(camera.Start({"--udp", "127.0.0.1:0", "--codec", "mulaw", "--wav", dir.File("heard.wav")}));
  RunResult talk = Talk({"--udp", camera.Address(), "--mic", "null", "--seconds", "3"});
  RunResult cam = camera.Finish();
  if (talk.err.find("cannot be opened") != std::string::npos) GTEST_SKIP() << "no ALSA null PCM: " << talk.err;
  EXPECT_EQ(talk.exitCode, 0) << talk.err;
  Wav heard;
  ASSERT_TRUE(ReadWav(dir.File("heard.wav"), &heard)) << cam.out << cam.err;
  EXPECT_LE(heard.samples.size(), 3.3 * 8000) << "more audio than the talk's length";
  EXPECT_GE(heard.samples.size(), 1.5 * 8000u);
  for (int16_t v : heard.samples) ASSERT_EQ(v, 0) << "garbage from a device that wrote nothing";
}

TEST(TalklineTalk, CtrlCStopsTheTalkAndExitsZero) {
  TempDir dir;
  Camera camera;
  ASSERT_TRUE(camera.Start({"--http", "127.0.0.1:0", "--codec", "mulaw", "--wav", dir.File("heard.wav")}));
  Background talk;
  ASSERT_TRUE(talk.Start({Tool("talkline-talk"), "--http", camera.Address(), "--tone", "440"}));
  ASSERT_TRUE(talk.WaitForOutput("sender: streaming", std::chrono::seconds(20))) << talk.Output();
  RunResult r = talk.Stop(SIGINT, std::chrono::milliseconds(0));
  camera.Finish();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("talk ended"), std::string::npos) << r.err;
  Wav heard;
  ASSERT_TRUE(ReadWav(dir.File("heard.wav"), &heard));
  EXPECT_GT(heard.samples.size(), 800u);  // at least one packet of the tone
}

TEST(TalklineTalk, WrongPasswordIsRefusedWithAReason) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("password"), "right-one\n"));
  Camera camera;
  ASSERT_TRUE(camera.Start({"--http", "127.0.0.1:0", "--user", "admin", "--realm", "cam", "--password-file",
                            dir.File("password"), "--codec", "mulaw", "--wav", dir.File("heard.wav")}));
  RunResult talk = Talk({"--http", camera.Address(), "--user", "admin", "--tone", "300", "--seconds", "4"},
                        {{"TALKLINE_PASSWORD", "wrong-one"}});
  RunResult cam = camera.Finish();
  EXPECT_TRUE(camera.endedByItself) << "camsim --once did not end after the refused login";
  EXPECT_NE(cam.out.find("auth=failed"), std::string::npos) << cam.out;
  EXPECT_EQ(talk.exitCode, 1) << talk.err;
  EXPECT_NE(talk.err.find("refused"), std::string::npos) << talk.err;
  EXPECT_EQ(talk.err.find("wrong-one"), std::string::npos);
}

TEST(TalklineTalk, NoCameraListeningFailsWithAReason) {
  int port = FreePort(false);
  ASSERT_GT(port, 0);
  RunResult talk = Talk({"--http", "127.0.0.1:" + std::to_string(port), "--tone", "300", "--seconds", "4"});
  EXPECT_EQ(talk.exitCode, 1) << talk.err;
  EXPECT_NE(talk.err.find("could not be reached"), std::string::npos) << talk.err;
}

}  // namespace
}  // namespace e2e
