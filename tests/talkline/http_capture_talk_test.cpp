// End to end: a talk from a file source over HTTP arrives at the camera as
// exactly the mu-law of the gain-scaled left channel, contiguous from the
// file's first sample. The camera is a scripted loopback camera in this
// process, which keeps the bytes of the body, and (on Linux, where it runs
// as a child process) camsim, the camera emulator, which decodes them.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "talkline.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/platform/wav_file.h"
#include "talkline/talk/talk_status.h"
#include "tests/talkline/support/capture_harness.h"
#include "tests/talkline/support/loopback_camera.h"
#include "tests/talkline/support/scratch_dir.h"
#if !defined(_WIN32)
#include "tests/talkline/support/child_process_posix.h"
#endif

namespace talkline_test {
namespace {

using namespace talkline;

constexpr int kGain = 33;

// Three seconds of stereo, the right channel unlike the left; its left
// channel.
std::vector<int16_t> WriteTalkFile(const std::string& path) {
  std::vector<int16_t> stereo, left;
  uint32_t x = 777;
  for (int i = 0; i < 3 * 8000; ++i) {
    x = x * 1664525u + 1013904223u;
    const int16_t l = static_cast<int16_t>(static_cast<int32_t>(x >> 16) - 32768);
    stereo.push_back(l);
    stereo.push_back(static_cast<int16_t>(~l));
    left.push_back(l);
  }
  WriteWav(path, stereo, 2);
  return left;
}

// Talks the file to 127.0.0.1:port at kGain until the file and half a second
// of the silence after it were sent, then stops the talk and waits for its
// threads.
void TalkFile(const std::string& file, uint16_t port) {
  DrainPackets();  // a clean queue: nothing of an earlier talk goes first
  ASSERT_EQ(AudioRecord_SetCaptureSource(("file:" + file).c_str()), 1);
  SetPlayVol(kGain);
  AudioRecord_SendClient2(1, "127.0.0.1", port, 0, 0, 0, u"", "", "");
  ASSERT_TRUE(WaitFor([] { return g_talkCounters.bytesSent.load() >= 3 * 8000 + 4000; }, 30000))
      << "sent " << g_talkCounters.bytesSent.load() << " bytes";
  AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  ASSERT_TRUE(WaitFor([] { return AreAllThreadsStop() == 1; }, 10000));
}

TEST(HttpCaptureTalkTest, BodyIsTheMuLawOfTheScaledLeftChannel) {
  const ScratchDir dir;
  const std::string file = (std::filesystem::path(dir.Path()) / "talk.wav").string();
  const std::vector<int16_t> left = WriteTalkFile(file);

  LoopbackCamera camera({{"HTTP/1.1 200 OK\r\n\r\n"}});
  ASSERT_NO_FATAL_FAILURE(TalkFile(file, camera.Port()));
  ASSERT_TRUE(camera.WaitForClosed(0));
  ASSERT_EQ(camera.ConnectionCount(), 1u);
  const std::string body = camera.Connection(0).body;
  ASSERT_GE(body.size(), left.size());
  for (size_t i = 0; i < left.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(body[i]), LinearToMuLaw(ScaledSample(left[i], kGain))) << "sample " << i;
  for (size_t i = left.size(); i < body.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(body[i]), LinearToMuLaw(0)) << i;
}

#if !defined(_WIN32)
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
  const ScratchDir dir;
  const std::string file = dir.Path() + "/talk.wav";
  const std::vector<int16_t> left = WriteTalkFile(file);
  const std::string received = dir.Path() + "/camera.wav";

  // camsim on a free port; its first output line is the port.
  ChildProcess camsim;
  ASSERT_TRUE(camsim.Start({std::string(CAMTALK_BIN_DIR) + "/camsim", "--http", "127.0.0.1:0", "--wav", received,
                            "--seconds", "60"}))
      << "camsim did not start (is it built?)";
  std::string portLine;
  ASSERT_TRUE(camsim.ReadLine(&portLine)) << camsim.Stderr();
  const int port = std::atoi(portLine.c_str());
  ASSERT_GT(port, 0) << portLine;
  ASSERT_NO_FATAL_FAILURE(TalkFile(file, static_cast<uint16_t>(port)));
  EXPECT_EQ(camsim.Stop(SIGTERM), 0) << camsim.Stderr();

  std::vector<int16_t> got = ReadMonoWav(received);
  ASSERT_GE(got.size(), left.size());
  for (size_t i = 0; i < left.size(); ++i)
    ASSERT_EQ(got[i], MuLawToLinear(LinearToMuLaw(ScaledSample(left[i], kGain)))) << "sample " << i;
  for (size_t i = left.size(); i < got.size(); ++i) ASSERT_EQ(got[i], MuLawToLinear(LinearToMuLaw(0))) << i;
}
#endif

}  // namespace
}  // namespace talkline_test
