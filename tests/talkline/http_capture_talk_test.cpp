// End to end: a talk from a file source over HTTP into camsim, the camera
// emulator, arrives as exactly the mu-law of the gain-scaled left channel,
// contiguous from the file's first sample.
#if !defined(_WIN32)

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "talkline.h"
#include "talkline/api/talk_status.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/platform/wav_file.h"
#include "tests/talkline/support/capture_harness.h"

namespace talkline_test {
namespace {

using namespace talkline;

// camsim on a free port; its first output line is the port.
struct Camsim {
  pid_t pid = -1;
  int port = 0;

  bool Start(const std::string& wav) {
    int out[2];
    if (pipe(out) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string bin = std::string(CAMTALK_BIN_DIR) + "/camsim";
      execl(bin.c_str(), "camsim", "--http", "127.0.0.1:0", "--wav", wav.c_str(), "--seconds", "60",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::FILE* f = fdopen(out[0], "r");
    if (!f) return false;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    port = got ? std::atoi(line) : 0;
    return port > 0;
  }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
  }
  ~Camsim() { Stop(); }
};

std::vector<int16_t> ReadMonoWav(const std::string& path) {
  std::FILE* f = nullptr;
  WavPcmInfo info;
  std::vector<int16_t> samples;
  if (OpenWavPcm(path, &f, &info) != WavCheck::Ok || info.channels != 1) return samples;
  samples.resize(info.dataBytes / 2);
  const size_t got = std::fread(samples.data(), 2, samples.size(), f);
  samples.resize(got);
  std::fclose(f);
  return samples;
}

TEST(HttpCaptureTalkTest, CameraReceivesTheMuLawOfTheScaledLeftChannel) {
  const std::string dir = TempDir();
  // Three seconds of stereo, the right channel unlike the left.
  std::vector<int16_t> stereo, left;
  uint32_t x = 777;
  for (int i = 0; i < 3 * 8000; ++i) {
    x = x * 1664525u + 1013904223u;
    const int16_t l = static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768);
    stereo.push_back(l);
    stereo.push_back(static_cast<int16_t>(~l));
    left.push_back(l);
  }
  WriteWav(dir + "/talk.wav", stereo, 2);
  const std::string received = dir + "/camera.wav";

  Camsim camera;
  ASSERT_TRUE(camera.Start(received)) << "camsim did not start (is it built?)";
  DrainPackets();  // a clean queue: nothing of an earlier talk goes first
  ASSERT_EQ(AudioRecord_SetCaptureSource(("file:" + dir + "/talk.wav").c_str()), 1);
  const int gain = 33;
  SetPlayVol(gain);
  AudioRecord_SendClient2(1, "127.0.0.1", camera.port, 0, 0, 0, u"", "", "");
  ASSERT_TRUE(WaitFor([] { return g_talkCounters.bytesSent.load() >= 3 * 8000 + 4000; }, 30000))
      << "sent " << g_talkCounters.bytesSent.load() << " bytes";
  AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitFor([] { return AreAllThreadsStop() == 1; }, 10000));
  camera.Stop();

  std::vector<int16_t> got = ReadMonoWav(received);
  ASSERT_GE(got.size(), left.size());
  for (size_t i = 0; i < left.size(); ++i)
    ASSERT_EQ(got[i], MuLawToLinear(LinearToMuLaw(ScaledSample(left[i], gain)))) << "sample " << i;
  for (size_t i = left.size(); i < got.size(); ++i) ASSERT_EQ(got[i], MuLawToLinear(LinearToMuLaw(0))) << i;
}

}  // namespace
}  // namespace talkline_test

#endif
