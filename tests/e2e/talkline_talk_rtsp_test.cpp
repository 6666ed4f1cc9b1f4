// talkline-talk --rtsp into GStreamer's ONVIF camera, run as a user runs it:
// the talks the camera takes (exit 0, the codec it chose on the status
// line, the sample heard whole) and those it does not take (exit 1, with
// words a user can act on).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/support/process.h"
#include "e2e/support/wav.h"

namespace e2e {
namespace {

// Each test runs the talk program as a child process and judges it by its exit code and standard
// error. For the talks, StartCamera first launches the Python camera and builds the URL from the
// port it prints, then one loop takes a table of cases through the same steps. Where a talk should
// succeed, the audio file the camera wrote is measured too. The refused option combinations need
// no camera.
const std::string kCamera = std::string(CAMTALK_SOURCE_DIR) + "/tests/cameras/onvif_camera.py";
const std::string kSpeech = std::string(CAMTALK_SOURCE_DIR) + "/samples/speech_8k.wav";

// The camera, started on a free port; its URL.
bool StartCamera(Background* camera, std::vector<std::string> options, std::string* url) {
  std::vector<std::string> args = {"/usr/bin/python3", kCamera};
  args.insert(args.end(), options.begin(), options.end());
  // The port is known only once the camera has printed a full line, so this waits for the first
  // newline; on failure the URL is left untouched.
  if (!camera->Start(args) || !camera->WaitForOutput("\n", std::chrono::seconds(30))) return false;
  const std::string out = camera->Output();
  *url = "rtsp://127.0.0.1:" + out.substr(0, out.find('\n')) + "/onvif";
  return true;
}

TEST(TalklineTalkRtsp, TalksTheCameraTakesAndThoseItDoesNot) {
  TempDir dir;
  WriteFile(dir.File("pw"), "secret\n");
  struct Case {
    const char* name;
    std::vector<std::string> camera;
    // When empty, the talk gets no --user and the check for a leaked password is skipped.
    const char* password;  // TALKLINE_PASSWORD
    int exitCode;
    std::vector<std::string> words;  // on standard error
  } const cases[] = {
      {"PCMU with Digest", {"--codec", "pcmu", "--user", "admin", "--password-file", dir.File("pw")}, "secret", 0,
       {"streaming PCMU/8000", "codec PCMU/8000, logged in"}},
      {"G726-24", {"--codec", "g726-24"}, "", 0, {"G726-24/8000"}},
      {"wrong password", {"--user", "admin", "--password-file", dir.File("pw")}, "wrong", 1,
       {"refused the login for user admin (401 Unauthorized): check the password"}},
      {"no backchannel", {"--no-backchannel", "551"}, "", 1,
       {"no audio backchannel (it answered 551 Option not supported)"}},
      {"a codec we do not send", {"--codec", "g722"}, "", 1, {"no codec we can send (it offered G722/8000)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Background camera;
    std::vector<std::string> options = c.camera;
    options.insert(options.end(), {"--wav", dir.File("heard.wav")});
    std::string url;
    ASSERT_TRUE(StartCamera(&camera, options, &url)) << camera.Output();
    std::vector<std::string> args = {Tool("talkline-talk"), "--rtsp", url, "--input", kSpeech};
    if (c.password[0]) args.insert(args.end(), {"--user", "admin"});
    RunResult talk = Execute(args, std::chrono::seconds(60), {{"TALKLINE_PASSWORD", c.password}});
    EXPECT_EQ(talk.exitCode, c.exitCode) << talk.err;
    for (const std::string& w : c.words) EXPECT_NE(talk.err.find(w), std::string::npos) << w << "\n" << talk.err;
    // Searching for an empty string succeeds at position 0, so without this guard the check would
    // fail for cases that have no password. The refused password must stay hidden too, so no
    // message may contain the word "wrong" in that case.
    if (c.password[0]) {
      EXPECT_EQ(talk.err.find(c.password), std::string::npos) << "the password was shown";
    }
    if (c.exitCode == 0) {
      // The talk's exit does not show that the camera has finished its file, so its own message is
      // awaited before reading.
      ASSERT_TRUE(camera.WaitForOutput("wav ", std::chrono::seconds(10))) << camera.Output();
      Wav heard;
      ASSERT_TRUE(ReadWav(dir.File("heard.wav"), &heard));
      // At 8000 samples a second, 4.45 s is 35600 samples, which leaves 600 (75 ms) of slack; only
      // the length is checked, not the content.
      EXPECT_GE(heard.samples.size(), 35000u);  // the 4.45 s sample, whole
    }
    camera.Stop(SIGTERM, std::chrono::seconds(5));
  }
}

TEST(TalklineTalkRtsp, RefusesWhatDoesNotGoWithRtsp) {
  const std::vector<std::vector<std::string>> lines = {
      {"--rtsp", "http://127.0.0.1/onvif"},
      {"--rtsp", "rtsp://127.0.0.1/onvif", "--codec", "alaw"},
      {"--rtsp", "rtsp://127.0.0.1/onvif", "--rtp"},
      {"--rtsp", "rtsp://127.0.0.1/onvif", "--udp", "127.0.0.1:5004"},
  };
  for (const auto& args : lines) {
    std::vector<std::string> all = {Tool("talkline-talk")};
    all.insert(all.end(), args.begin(), args.end());
    RunResult r = Execute(all, std::chrono::seconds(20));
    // Status 2 sets a refused command line apart from a talk that was tried and failed, which
    // exits with 1.
    EXPECT_EQ(r.exitCode, 2) << r.err;
  }
}

}  // namespace
}  // namespace e2e
