// DirectSound capture under Wine, through winepulse to a private PulseAudio
// server whose default source is a pipe fed with a stereo tone (left 440 Hz,
// right 1000 Hz; windows/with-pulse-pipe.sh runs this program beside it).
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "talkline/capture/device_selection.h"
#include "talkline/platform/audio_backend.h"
#include "talkline/platform/dsound_backend.h"
#include "talkline/platform/system_audio.h"

namespace talkline {
namespace {

class DirectSoundCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the PulseAudio pipe fixture";
  }
};

// Crossings of zero upward in the left or right samples of stereo frames.
int RisingCrossings(const std::vector<int16_t>& stereo, int channel) {
  int n = 0;
  for (size_t i = 2 + channel; i < stereo.size(); i += 2)
    if (stereo[i - 2] < 0 && stereo[i] >= 0) ++n;
  return n;
}

TEST_F(DirectSoundCapture, ThePipeSourceIsACaptureDeviceAndASource) {
  std::vector<DirectSoundDevice> devices = ListDirectSoundCaptureDevices();
  ASSERT_FALSE(devices.empty());
  for (const DirectSoundDevice& d : devices) EXPECT_FALSE(d.id.IsZero());
  std::vector<SystemCaptureSource> sources = ListSystemCaptureSources();
  ASSERT_EQ(sources.size(), devices.size() + 1);
  EXPECT_EQ(sources.back().source, "default");
  EXPECT_EQ(sources[0].source.compare(0, 6, "win32:"), 0);
  EXPECT_EQ(sources[0].source.size(), 6u + 38u);  // win32:{GUID}
  EXPECT_TRUE(SystemCaptureDeviceExists(sources[0].source.substr(6)));
  EXPECT_FALSE(SystemCaptureDeviceExists("{00000000-0000-0000-0000-000000000001}"));
}

TEST_F(DirectSoundCapture, LoopingBufferCapturesTheToneInRealTime) {
  std::shared_ptr<AudioBackend> backend = MakeDirectSoundBackend(nullptr);
  std::unique_ptr<CaptureDevice> device;
  ASSERT_EQ(backend->CreateCaptureDevice(kDefaultDeviceId, &device), kAudioOk);
  CaptureCaps caps;
  ASSERT_EQ(device->GetCaps(&caps), kAudioOk);
  EXPECT_EQ(caps.size, 16u);

  constexpr uint32_t kSize = 65536;
  std::unique_ptr<CaptureBuffer> buffer;
  ASSERT_EQ(device->CreateCaptureBuffer(kSize, kCaptureFormat, &buffer), kAudioOk);
  const uint32_t positions[3] = {kSize / 2 - 1, kSize - 1, kNotifyOffsetStop};
  ASSERT_EQ(buffer->SetNotificationPositions(positions, 3), kAudioOk);
  CaptureFormat format{};
  buffer->GetFormat(&format);
  EXPECT_EQ(format.formatTag, 1);
  EXPECT_EQ(format.channels, 2);
  EXPECT_EQ(format.samplesPerSec, 8000u);
  EXPECT_EQ(format.avgBytesPerSec, 32000u);
  EXPECT_EQ(format.blockAlign, 4);
  EXPECT_EQ(format.bitsPerSample, 16);
  ASSERT_EQ(buffer->Start(), kAudioOk);

  uint32_t capture = 0, first = 0, read = 0;
  ASSERT_EQ(buffer->GetCurrentPosition(&capture, &first), kAudioOk);
  // Two seconds of audio, read the way the capture engine reads: the bytes
  // between the last read position and the new one, as one or two regions.
  std::vector<int16_t> samples;
  uint32_t offset = first;
  bool wrapped = false;
  for (int cycle = 0; cycle < 200 && samples.size() < 2 * 8000 * 2; ++cycle) {
    Sleep(100);
    ASSERT_EQ(buffer->GetCurrentPosition(&capture, &read), kAudioOk);
    uint32_t available = (read + kSize - offset) % kSize;
    if (available < 1000) continue;
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t s1 = 0, s2 = 0;
    ASSERT_EQ(buffer->Lock(offset, available, &r1, &s1, &r2, &s2), kAudioOk);
    EXPECT_EQ(s1 + s2, available);
    if (r2) wrapped = true;
    for (auto [p, n] : {std::pair<void*, uint32_t>{r1, s1}, {r2, s2}}) {
      if (!p) continue;
      const int16_t* v = static_cast<const int16_t*>(p);
      samples.insert(samples.end(), v, v + n / 2);
    }
    buffer->Unlock(r1, s1, r2, s2);
    offset = (offset + available) % kSize;
  }
  EXPECT_EQ(buffer->Stop(), kAudioOk);
  ASSERT_GE(samples.size(), 2u * 8000 * 2) << "less than 2 s captured";
  if (first + samples.size() * 2 > kSize) {
    EXPECT_TRUE(wrapped) << "a read across the end gives two regions";
  }

  // Skip the first 100 ms (the pipe may start mid-stream), then count.
  std::vector<int16_t> body(samples.begin() + 1600, samples.begin() + 1600 + 2 * 8000);  // 1 s
  int left = RisingCrossings(body, 0), right = RisingCrossings(body, 1);
  EXPECT_NEAR(left, 440, 25) << "left channel is the 440 Hz tone";
  EXPECT_NEAR(right, 1000, 50) << "right channel is the 1000 Hz tone";
}

TEST_F(DirectSoundCapture, AllZeroIdentifierIsTheDefaultDeviceAndAPinnedDeviceIsTheOnlyOne) {
  std::vector<DirectSoundDevice> devices = ListDirectSoundCaptureDevices();
  ASSERT_FALSE(devices.empty());
  std::shared_ptr<AudioBackend> pinned = MakeDirectSoundBackend(&devices.back().id);
  std::vector<DeviceId> seen;
  auto collect = [](const DeviceId* id, const char16_t*, const char16_t*, void* context) {
    if (id) static_cast<std::vector<DeviceId>*>(context)->push_back(*id);
    return true;
  };
  ASSERT_EQ(pinned->EnumerateCaptureDevices(collect, &seen), kAudioOk);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], devices.back().id);
  std::unique_ptr<CaptureDevice> device;
  EXPECT_EQ(pinned->CreateCaptureDevice(kDefaultDeviceId, &device), kAudioOk);

  DeviceId unknown{};
  unknown.bytes[0] = 1;
  std::unique_ptr<CaptureDevice> none;
  EXPECT_TRUE(AudioFailed(MakeDirectSoundBackend(nullptr)->CreateCaptureDevice(unknown, &none)));
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace talkline

namespace talkline {
namespace {

// The Parts' results on what Wine's winmm reports: the microphone scan takes
// source 0 of each wave-in device's recording line (Wine gives one only to
// some devices), the selection follows from it, and the driver check opens
// the selected (or default) device.
TEST_F(DirectSoundCapture, MicrophoneScanSelectionAndDriverCheckFollowWhatWinmmReports) {
  std::shared_ptr<AudioBackend> backend = MakeDirectSoundBackend(nullptr);
  const uint32_t count = backend->WaveInDeviceCount();
  EXPECT_EQ(count, waveInGetNumDevs());
  std::u16string expectedName;
  for (uint32_t d = 0; d < count; ++d) {
    RecordingLineSource source;
    if (AudioFailed(backend->RecordingLineFirstSource(d, &source))) continue;
    if (source.componentType == kLineSrcMicrophone) expectedName = source.productName;  // the last one wins
  }
  EXPECT_EQ(ScanForMicrophone(*backend), !expectedName.empty());
  EXPECT_EQ(MicrophoneName(), expectedName);

  SelectCaptureDevice(*backend, AudioBackendGeneration());
  const DeviceId selected = SelectedCaptureDevice();
  if (expectedName.empty()) {
    EXPECT_TRUE(selected.IsZero());
  } else if (!selected.IsZero()) {
    bool listed = false;
    for (const DirectSoundDevice& d : ListDirectSoundCaptureDevices())
      if (d.id == selected) listed = d.description.find(expectedName) != std::u16string::npos;
    EXPECT_TRUE(listed) << "the selected device's description contains the microphone name";
  }
  InstallAudioBackend(backend);
  EXPECT_EQ(AudioDriverReady(), 1);
  SetSystemSpeakerVolume(0xFFFFFFFFu);  // Wine's first mixer may refuse it; nothing is reported
}

}  // namespace
}  // namespace talkline
