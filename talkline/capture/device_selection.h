// Microphone discovery, the driver check and the speaker volume.
#pragma once

#include <cstdint>

namespace talkline {

// Chooses the capture device for a talk (run by the capture thread first).
void SelectCaptureDevice();

// The driver check behind IsAudioDriverReady: 1 when the selected capture
// device can be created, else a message box and 0.
int32_t AudioDriverReady();

// Sets the first mixer's speaker volume to volume, unchanged.
void SetSpeakerVolume(uint32_t volume);

}  // namespace talkline
