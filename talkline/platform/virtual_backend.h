// The virtual capture backend: one microphone fed from a WAV file, a tone or
// silence, paced in real time, with faults that tests can inject.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "talkline/platform/audio_backend.h"

namespace talkline {

// Faults, timed from the first start of a capture buffer of the backend.
struct VirtualFaults {
  AudioResult createResult = kAudioOk;  // device creation fails with this when negative
  int64_t lostAfterMs = -1;             // device lost from then on (-1: never)
  int64_t lostForMs = -1;               // and back after this long (-1: for good)
  int64_t stallAfterMs = -1;            // positions stop advancing from then on (-1: never)
  int64_t stallForMs = -1;              // and move on after this long (-1: for good)
  int64_t jumpAfterMs = -1;             // positions jump ahead once, then (-1: never) ...
  int64_t jumpByMs = 0;                 // ... by this much audio, which the device never wrote
};

// Amplitude of the generated tone.
constexpr int kVirtualToneAmplitude = 8000;

// Makes a virtual backend for "file:PATH", "tone:HZ" (1 to 3999) or
// "silence". Null when the source cannot be used: an unknown form, a missing
// or unreadable file, or a file that is not 16-bit PCM WAV at 8000 Hz, mono
// or stereo.
std::shared_ptr<AudioBackend> MakeVirtualBackend(const std::string& source, const VirtualFaults& faults = {});

}  // namespace talkline
