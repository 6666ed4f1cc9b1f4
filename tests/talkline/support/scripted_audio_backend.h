// A scripted audio backend for tests: wave-in devices, capture devices and
// a capture buffer whose positions follow a script, one entry per query.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "talkline/platform/audio_backend.h"

namespace talkline_test {

using talkline::AudioResult;
using talkline::DeviceId;

struct ScriptedWaveIn {
  AudioResult lineResult = 0;           // result of asking for the recording line
  std::vector<uint32_t> sources;        // component types, source 0 first
  std::u16string productName;
};

struct ScriptedCaptureDevice {
  bool nullId = false;  // the primary driver's entry
  DeviceId id{};
  std::u16string description;
};

// One answer of GetCurrentPosition.
struct ScriptedPosition {
  AudioResult result = 0;
  uint32_t read = 0;
};

struct LockCall {
  uint32_t offset;
  uint32_t bytes;
};

// The ring content the scripted buffer starts with: little-endian samples
// k = (k % 20000) - 10000 for sample index k.
int16_t ScriptedSample(uint32_t sampleIndex);

class ScriptedAudioBackend : public talkline::AudioBackend {
 public:
  // Set before use.
  std::vector<ScriptedWaveIn> waveIns;
  std::vector<ScriptedCaptureDevice> devices;
  AudioResult enumerateResult = 0;
  AudioResult createResult = 0;
  std::vector<ScriptedPosition> positions;  // after the last, the last repeats
  std::vector<AudioResult> lockResults;     // per lock call; ok after the last

  // Observations (read after the engine has returned, or under lock()).
  std::mutex& lock() { return lock_; }
  int enumerations = 0;
  std::vector<DeviceId> createdIds;
  std::vector<uint32_t> bufferSizes;
  std::vector<std::vector<uint32_t>> notifications;
  std::vector<LockCall> locks;
  int queries = 0;

  uint32_t WaveInDeviceCount() override;
  AudioResult RecordingLineFirstSource(uint32_t device, talkline::RecordingLineSource* source) override;
  AudioResult EnumerateCaptureDevices(talkline::CaptureDeviceCallback callback, void* context) override;
  AudioResult CreateCaptureDevice(const DeviceId& id, std::unique_ptr<talkline::CaptureDevice>* device) override;

  // Used by the scripted buffer.
  ScriptedPosition NextPosition();
  AudioResult NextLock(uint32_t offset, uint32_t bytes);
  void NoteBuffer(uint32_t size);
  void NoteNotifications(const uint32_t* offsets, int count);

 private:
  std::mutex lock_;
  size_t nextPosition_ = 0;
  size_t nextLock_ = 0;
};

DeviceId MakeId(uint8_t tag);

}  // namespace talkline_test
