// Microphone discovery and the driver check.
#pragma once

#include <cstdint>
#include <string>

#include "talkline/platform/audio_backend.h"

namespace talkline {

// Chooses the capture device for a talk on backend (run by the capture
// thread first): the capture device whose description contains the product
// name of the last wave-in device with a microphone as source 0 of its
// recording line; all zero (the default device) when there is none.
// generation is the backend's, as CurrentAudioBackend reported it.
void SelectCaptureDevice(AudioBackend& backend, uint64_t generation);

// The selected capture device, read whole. All zero before any selection
// and after a new backend was installed.
DeviceId SelectedCaptureDevice();

// The microphone scan: fills the microphone name; true when it is not empty.
bool ScanForMicrophone(AudioBackend& backend);

// The microphone name the last scan found (empty when none).
std::u16string MicrophoneName();

// The enumeration callback of the selection; context is unused.
bool CaptureDeviceFound(const DeviceId* id, const char16_t* description, const char16_t* module, void* context);

// The driver check behind IsAudioDriverReady: 1 when the selected capture
// device can be created, else a message box and 0.
int32_t AudioDriverReady();

constexpr const char* kDriverNotWorkingText = "Audio driver is not working.";
constexpr const char* kDriverOrMicText =
    "Audio driver is not working or the microphone is not to plug in ( VISTA or Win7 ).";
// The text the driver check shows for a failed device creation.
const char* DriverCheckText(AudioResult result);

}  // namespace talkline
