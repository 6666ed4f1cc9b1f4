// The ALSA capture backend: sound cards as wave-in devices, ALSA capture
// PCMs as capture devices (identifiers derived from the PCM name; all zero is
// `default`). The system's speaker volume (system_audio.h) is set here too.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "talkline/platform/audio_backend.h"

namespace talkline {

// A backend on all of the machine's capture PCMs, or, with pinnedPcm not
// empty, on that one PCM only (it is then also the default device).
std::shared_ptr<AudioBackend> MakeAlsaBackend(const std::string& pinnedPcm);

struct AlsaCaptureSource {
  std::string pcm;          // e.g. "plughw:CARD=Mic,DEV=0"
  std::string description;  // "card name: device name"
};

// The capture PCMs of the machine's sound cards (none on a machine without
// sound).
std::vector<AlsaCaptureSource> ListAlsaCaptureDevices();

// Opens the capture PCM name and closes it again; the result as a device
// creation would report it.
AudioResult ProbeAlsaCapturePcm(const std::string& name);

// True when a failed probe means the PCM does not exist at all (rather than
// being busy or failing for the moment).
bool AlsaPcmMissing(const std::string& name);

// An ALSA error (negative errno) as an audio result: busy is "allocated", no
// memory and invalid argument keep their meaning, anything else is "no driver".
AudioResult MapAlsaError(int error);

}  // namespace talkline
