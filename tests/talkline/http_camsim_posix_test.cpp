// End to end: a talk started with AudioRecord_SendClient2 toward camsim,
// which demands Digest, with packets already in the queue. The recording
// camsim writes must hold their left channel, decoded.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "include/talkline.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/support/child_process_posix.h"
#include "talkline/support/notice_log.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_status.h"

namespace talkline {
namespace {

using talkline_test::ChildProcess;

// Feeds known stereo PCM through the global packet queue, lets the talk carry it over loopback to
// a camsim child process, and compares the WAV that camsim leaves with the same samples put
// through LinearToMuLaw and MuLawToLinear. The queue and the talk counters are process-wide, so
// the fixture empties the queue before the test body runs. The order of steps matters: packets are
// queued before the start call, the byte total is read once the talk's threads have stopped, and
// camsim has exited before its output and the recording are checked.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads the little-endian sizes and rates of a WAV header: bytes 40 1F 00 00 give 0x1F40 = 8000.
// The top byte is made unsigned before the shift, since a value of 0x80 or more would otherwise
// reach the sign bit of an int. The caller must know that at + 3 lies inside b.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class HttpCamsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/camsim-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable array, and dir_ can be
    // set only after it returns.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // A packet left by an earlier test would be sent first and shift every sample of the
    // recording.
    while (g_packetQueue.Pop()) {
    }
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the files go first. Removing one that was never
    // written just fails, and the result is ignored.
    for (const char* f : {"/password", "/out.wav"}) std::remove((dir_ + f).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(HttpCamsimTest, DigestTalkArrivesAndDecodesToTheLeftChannel) {
  const std::string password = "c4m-Secret_77";
  const std::string passwordFile = dir_ + "/password";
  const std::string wavPath = dir_ + "/out.wav";
  std::ofstream(passwordFile) << password << "\n";

  ChildProcess camsim;
  ASSERT_TRUE(camsim.Start({std::string(CAMTALK_BIN_DIR) + "/camsim", "--http", "0", "--user", "admin",
                            "--password-file", passwordFile, "--realm", "cam", "--codec", "mulaw", "--wav",
                            wavPath}));
  std::string portLine;
  ASSERT_TRUE(camsim.ReadLine(&portLine)) << "camsim printed no port";
  const int port = std::stoi(portLine);
  ASSERT_GT(port, 0);

  // Three 100 ms packets of a 440 Hz tone on the left and a different one
  // on the right, queued before the talk starts.
  std::vector<int16_t> left;
  for (int p = 0; p < 3; ++p) {
    auto packet = std::make_unique<Packet>();
    for (int i = 0; i < 800; ++i) {
      // The index runs on across packets, so the tone has no phase jump at samples 800 and 1600.
      int n = p * 800 + i;
      int16_t l = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * n / 8000.0)));
      int16_t r = static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 1250 * n / 8000.0)));
      left.push_back(l);
      for (int16_t v : {l, r}) {
        packet->Append(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
        packet->Append(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
      }
    }
    g_packetQueue.Push(std::move(packet));
  }

  talkline_test::NoticeLog notices;
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  AudioRecord_SendClient2(1, "127.0.0.1", port, 0, 0, 0, u"", "admin", password.c_str());
  // 3 packets of 800 frames give one mu-law byte per left sample, 2400 in all, so at this count
  // the queued audio has gone out.
  ASSERT_TRUE(WaitUntil([] { return g_talkCounters.bytesSent.load() >= 2400; }, 15000))
      << "sent " << g_talkCounters.bytesSent.load();
  EXPECT_EQ(g_talkCounters.authenticated.load(), 1);
  // Let camsim take in what was sent, then stop the talk.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitUntil([] { return AreAllThreadsStop() == 1; }, 15000));
  // The silence that follows the tone is counted too, so this is normally more than 2400, and it
  // is final only because the threads have ended.
  const uint64_t sent = g_talkCounters.bytesSent.load();

  int status = camsim.Stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status)) << camsim.Stderr();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string summary = camsim.Stdout();
  // The first connection meets the Digest challenge and the second carries the login and the
  // audio. The space after the number keeps 2400 from matching the start of 24001.
  EXPECT_NE(summary.find("camsim: connections=2 auth=ok body_bytes=" + std::to_string(sent) + " "),
            std::string::npos)
      << summary << camsim.Stderr();
  EXPECT_EQ(camsim.Stderr().find(password), std::string::npos);
  EXPECT_EQ(summary.find(password), std::string::npos);
  EXPECT_FALSE(notices.Mentions(password));

  // The recording: a valid WAV whose first samples are the queued packets'
  // left channel as mu-law carries it; the capture's silence follows.
  std::vector<uint8_t> wav = ReadFile(wavPath);
  ASSERT_GE(wav.size(), 44u + 2 * left.size());
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(Le32(wav, 24), 8000u);
  EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
  // Each mu-law byte sent becomes one 16-bit sample in the recording, hence twice the byte count.
  EXPECT_EQ(Le32(wav, 40), 2 * sent);
  for (size_t i = 0; i < left.size(); ++i) {
    int16_t got = static_cast<int16_t>(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
    // Mu-law loses precision, so the expected value is the sample after encoding and decoding, not
    // the sample itself.
    ASSERT_EQ(got, MuLawToLinear(LinearToMuLaw(left[i]))) << "sample " << i;
  }
}

}  // namespace
}  // namespace talkline
