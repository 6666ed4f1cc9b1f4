// Placeholder until the platform audio layer lands: no device is selected,
// the driver check answers "ready" and the mixer is left alone.
#include "talkline/capture/device_selection.h"

namespace talkline {

void SelectCaptureDevice() {}

int32_t AudioDriverReady() { return 1; }

void SetSpeakerVolume(uint32_t) {}

}  // namespace talkline
