// The platform's own capture backend (ALSA on Linux), as the capture source
// exports and the default backend reach it, and the system's mixer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "talkline/platform/audio_backend.h"

namespace talkline {

// How a source names one device of the system backend: "alsa:NAME".
extern const char* const kSystemSourcePrefix;

// The system backend on all capture devices (device empty: its default
// device is the system's default), or on that one device only.
std::shared_ptr<AudioBackend> MakeSystemAudioBackend(const std::string& device);

// False when no device of that name exists at all (a busy one exists).
bool SystemCaptureDeviceExists(const std::string& device);

struct SystemCaptureSource {
  std::string source;       // "alsa:NAME" or "default"
  std::string description;  // for a person
};

// Every capture device as a source, then "default" when there is one.
std::vector<SystemCaptureSource> ListSystemCaptureSources();

// The speaker volume of the system's first mixer, whatever the capture
// source: on Linux the default mixer's Master (else first) playback volume,
// value held to the control's range; on Windows the first mixer's speaker
// volume control, value as given.
AudioResult SetSystemSpeakerVolume(uint32_t value);

}  // namespace talkline
