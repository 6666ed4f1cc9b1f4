// The ALSA backend for real, without sound hardware: a private PulseAudio
// server's pipe source, captured through ALSA's pulse plugin.
#if !defined(_WIN32)

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <string>

#include "talkline.h"
#include "talkline/platform/alsa_backend.h"
#include "talkline/platform/system_audio.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "tests/talkline/support/capture_harness.h"
#include "tests/talkline/support/notice_recorder.h"
#include "tests/talkline/support/pulse_server.h"

// libpulse and ALSA's pulse plugin are not built with ThreadSanitizer: their
// own threads and locks are invisible to it. Reports with their frames are
// left out; the backend's ring and reader thread stay checked.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libpulse\nrace:libasound_module_pcm_pulse\n"
         "mutex:libpulse\nmutex:libasound_module_pcm_pulse\n"
         "deadlock:libpulse\nsignal:libpulse\n"
         "called_from_lib:libpulse.so.0\ncalled_from_lib:libasound_module_pcm_pulse.so\n";
}

namespace talkline_test {
namespace {

using namespace talkline;

class AlsaPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string error = server.Start();
    ASSERT_EQ(error, "") << "the private PulseAudio server (Debian: pulseaudio, libasound2-plugins)";
    source = std::string("alsa:") + PulseServer::kAlsaPcm;
  }
  PulseServer server;
  std::string source;
};

// Two seconds of stereo without a zero sample: the left and right channels differ.
std::vector<int16_t> Signal() {
  std::vector<int16_t> stereo;
  uint32_t x = 12345;
  for (int i = 0; i < 16000; ++i) {
    x = x * 1103515245u + 12345u;
    int16_t magnitude = static_cast<int16_t>(2 + (x >> 8) % 30000);
    int16_t left = (x >> 30) & 1 ? magnitude : static_cast<int16_t>(-magnitude);
    stereo.push_back(left);
    stereo.push_back(static_cast<int16_t>(-left / 2));
  }
  return stereo;
}

TEST_F(AlsaPulseTest, CapturedAudioEqualsTheFedAudioAfterGain) {
  ASSERT_EQ(AudioRecord_SetCaptureSource(source.c_str()), 1);
  EXPECT_EQ(IsAudioDriverReady(), 1);
  SetPlayVol(25);
  CaptureRun run;
  run.Start();
  ASSERT_TRUE(WaitFor([] { return g_talkCounters.packetsCaptured.load() >= 3; }, 20000))
      << "no audio came through ALSA";
  EXPECT_EQ(IsAudioDriverReady(), 1);  // the check during a talk finds the device our capture holds
  const std::vector<int16_t> fed = Signal();
  server.Play(fed);
  ASSERT_TRUE(WaitFor([&] { return server.Played(); }, 20000));
  const uint64_t after = g_talkCounters.packetsCaptured.load();
  ASSERT_TRUE(WaitFor([&] { return g_talkCounters.packetsCaptured.load() >= after + 10; }, 20000));
  run.Stop();
  EXPECT_EQ(g_talkState.captureAlive.load(), 0);

  auto packets = DrainPackets();
  std::vector<int16_t> left = Channel(packets, 0), right = Channel(packets, 1);
  size_t start = 0;
  while (start < left.size() && left[start] == 0 && right[start] == 0) ++start;
  ASSERT_LT(start, left.size()) << "only silence was captured";
  ASSERT_GE(left.size() - start, fed.size() / 2) << "the fed audio was cut short";
  for (size_t i = 0; i < fed.size() / 2; ++i) {
    ASSERT_EQ(left[start + i], ScaledSample(fed[2 * i], 25)) << "left sample " << i;
    ASSERT_EQ(right[start + i], ScaledSample(fed[2 * i + 1], 25)) << "right sample " << i;
  }
  for (size_t i = start + fed.size() / 2; i < left.size(); ++i) ASSERT_EQ(left[i], 0) << "after the feed, " << i;
}

TEST_F(AlsaPulseTest, GoneServerFailsTheDriverCheckAndTheCapture) {
  ASSERT_EQ(AudioRecord_SetCaptureSource(source.c_str()), 1);
  ASSERT_EQ(IsAudioDriverReady(), 1);
  server.Stop();
  NoticeRecorder notices;
  EXPECT_EQ(IsAudioDriverReady(), 0);
  CaptureRun run;
  run.Start();
  ASSERT_TRUE(WaitFor([] { return g_talkCounters.captureStage.load() == static_cast<int32_t>(CaptureStage::Ended); },
                      20000));
  run.Stop();
  auto boxes = notices.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Audio driver is not working or the microphone is not to plug in ( VISTA or Win7 ).");
  EXPECT_EQ(boxes[1].caption, "Error Message");
  EXPECT_EQ(g_talkState.captureAlive.load(), 0);
}

// The default mixer's Master playback volume (the server's sink), read
// through ALSA: false when it cannot be read.
bool ReadMasterVolume(long* value, long* low, long* high) {
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) < 0) return false;
  bool read = false;
  if (snd_mixer_attach(mixer, "default") == 0 && snd_mixer_selem_register(mixer, nullptr, nullptr) == 0 &&
      snd_mixer_load(mixer) == 0) {
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e && !read; e = snd_mixer_elem_next(e)) {
      if (std::string(snd_mixer_selem_get_name(e)) != "Master" || !snd_mixer_selem_has_playback_volume(e)) continue;
      read = snd_mixer_selem_get_playback_volume_range(e, low, high) == 0 &&
             snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, value) == 0;
    }
  }
  snd_mixer_close(mixer);
  return read;
}

// SetMixerVol sets the system's mixer whatever the next talk captures from,
// held to the control's range; a negative value, taken as unsigned 32 bits,
// lies above it.
TEST_F(AlsaPulseTest, MixerVolumeReachesTheSystemMixerWhateverTheSource) {
  long value = 0, low = 0, high = 0;
  ASSERT_TRUE(ReadMasterVolume(&value, &low, &high));
  ASSERT_LT(low, 1000);
  ASSERT_GT(high, 30000);
  struct Case {
    std::string source;
    int32_t volume;
    long expected;
  };
  const Case cases[] = {
      {"silence", 12000, 12000},
      {"tone:440", 23456, 23456},
      {"file:/nonexistent.wav", 1000, 1000},  // refused: the source in force stays
      {source, 30000, 30000},
      {"silence", 0, low},
      {"silence", 2000000000, high},
      {"tone:1000", -1, high},
      {"silence", 17000, 17000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + std::to_string(c.volume));
    AudioRecord_SetCaptureSource(c.source.c_str());
    EXPECT_EQ(SetMixerVol(c.volume), 1);
    ASSERT_TRUE(ReadMasterVolume(&value, &low, &high));
    EXPECT_EQ(value, c.expected);
  }
  AudioRecord_SetCaptureSource("default");
}

TEST(AlsaErrorTest, ErrorsMapToTheFourCodes) {
  EXPECT_EQ(MapAlsaError(0), kAudioOk);
  EXPECT_EQ(MapAlsaError(-EBUSY), kAudioErrAllocated);
  EXPECT_EQ(MapAlsaError(-ENOMEM), kAudioErrOutOfMemory);
  EXPECT_EQ(MapAlsaError(-EINVAL), kAudioErrInvalidParam);
  EXPECT_EQ(MapAlsaError(-ENOENT), kAudioErrNoDriver);
  EXPECT_EQ(MapAlsaError(-ECONNREFUSED), kAudioErrNoDriver);
}

}  // namespace
}  // namespace talkline_test

#endif
