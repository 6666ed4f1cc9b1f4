// Device selection and the driver check. The selected
// device is one 16-byte value that a starting talk writes while host threads
// may run the driver check, so it is read and written whole under a lock,
// together with the backend generation it belongs to.
#include "talkline/capture/device_selection.h"

#include <algorithm>
#include <mutex>

#include "talkline/platform/notice.h"

namespace talkline {
namespace {

struct Selection {
  std::mutex lock;
  DeviceId device{};
  uint64_t generation = 0;
};

Selection& TheSelection() {
  static Selection selection;
  return selection;
}

void StoreSelection(const DeviceId& device, uint64_t generation) {
  Selection& s = TheSelection();
  std::lock_guard<std::mutex> hold(s.lock);
  s.device = device;
  s.generation = generation;
}

// Written and read only by the capture thread during a selection; MicrophoneName
// copies it under the same lock for tests and diagnostics.
std::mutex g_nameLock;
char16_t g_microphoneName[kProductNameUnits] = {};

// The generation of the backend the running enumeration belongs to.
uint64_t g_enumerationGeneration = 0;

bool Contains(const char16_t* text, const char16_t* part) {
  std::u16string_view t(text), p(part);
  return t.find(p) != std::u16string_view::npos;
}

}  // namespace

DeviceId SelectedCaptureDevice() {
  Selection& s = TheSelection();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.generation != AudioBackendGeneration()) return kDefaultDeviceId;
  return s.device;
}

std::u16string MicrophoneName() {
  std::lock_guard<std::mutex> hold(g_nameLock);
  return std::u16string(g_microphoneName);
}

bool ScanForMicrophone(AudioBackend& backend) {
  std::lock_guard<std::mutex> hold(g_nameLock);
  std::fill(std::begin(g_microphoneName), std::end(g_microphoneName), u'\0');
  const uint32_t count = backend.WaveInDeviceCount();
  for (uint32_t device = 0; device < count; ++device) {
    RecordingLineSource source;
    if (AudioFailed(backend.RecordingLineFirstSource(device, &source))) continue;
    if (source.componentType == kLineSrcMicrophone) {
      // The whole product-name field; the last qualifying device wins.
      std::copy(std::begin(source.productName), std::end(source.productName), g_microphoneName);
      g_microphoneName[kProductNameUnits - 1] = u'\0';
    }
  }
  return g_microphoneName[0] != u'\0';
}

bool CaptureDeviceFound(const DeviceId* id, const char16_t* description, const char16_t*, void*) {
  if (!id) return true;  // the primary capture driver's entry
  if (!description) return true;
  char16_t name[kProductNameUnits];
  {
    std::lock_guard<std::mutex> hold(g_nameLock);
    std::copy(std::begin(g_microphoneName), std::end(g_microphoneName), name);
  }
  if (name[0] != u'\0' && Contains(description, name)) StoreSelection(*id, g_enumerationGeneration);
  return true;  // go on: the last match wins
}

void SelectCaptureDevice(AudioBackend& backend, uint64_t generation) {
  StoreSelection(kDefaultDeviceId, generation);
  if (!ScanForMicrophone(backend)) return;
  g_enumerationGeneration = generation;
  if (AudioFailed(backend.EnumerateCaptureDevices(CaptureDeviceFound, nullptr)))
    StoreSelection(kDefaultDeviceId, generation);
}

const char* DriverCheckText(AudioResult result) {
  switch (result) {
    case kAudioErrNoAggregation:
    case kAudioErrOutOfMemory:
    case kAudioErrInvalidParam:
    case kAudioErrAllocated:
      return kDriverNotWorkingText;
    default:
      return kDriverOrMicText;
  }
}

int32_t AudioDriverReady() {
  std::shared_ptr<AudioBackend> backend = CurrentAudioBackend();
  std::unique_ptr<CaptureDevice> device;
  AudioResult result = backend->CreateCaptureDevice(SelectedCaptureDevice(), &device);
  if (result == kAudioOk && device) return 1;
  if (result == kAudioOk) result = kAudioErrGeneric;  // success without a device counts as failure
  device.reset();
  ShowMessageBox("Error", DriverCheckText(result), true);
  return 0;
}

}  // namespace talkline
