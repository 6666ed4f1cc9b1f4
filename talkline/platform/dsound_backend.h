// The Windows audio backend: DirectSound capture for the capture devices,
// the winmm mixer and wave-in count for the microphone scan and the speaker
// volume.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "talkline/platform/audio_backend.h"

namespace talkline {

// On every capture device (pinned null), or on the one device pinned: then
// the enumeration reports only it and the all-zero identifier opens it.
std::shared_ptr<AudioBackend> MakeDirectSoundBackend(const DeviceId* pinned);

struct DirectSoundDevice {
  DeviceId id;
  std::u16string description;
};

// The capture devices DirectSound enumerates, without the primary driver's
// entry; empty when the enumeration fails.
std::vector<DirectSoundDevice> ListDirectSoundCaptureDevices();

}  // namespace talkline
