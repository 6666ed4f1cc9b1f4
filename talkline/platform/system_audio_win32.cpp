// The Windows build's system backend: DirectSound and the winmm mixer. A
// device is named by its DirectSound identifier in registry form,
// "win32:{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", as the source list gives it.
#include <cstdio>
#include <cstring>

#include "talkline/platform/dsound_backend.h"
#include "talkline/platform/system_audio.h"
#include "talkline/platform/utf16_text.h"

namespace talkline {
namespace {

// The identifier's bytes as a GUID in its usual text form.
std::string GuidText(const DeviceId& id) {
  uint32_t d1;
  uint16_t d2, d3;
  std::memcpy(&d1, id.bytes, 4);
  std::memcpy(&d2, id.bytes + 4, 2);
  std::memcpy(&d3, id.bytes + 6, 2);
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(d1),
                static_cast<unsigned>(d2), static_cast<unsigned>(d3), id.bytes[8], id.bytes[9], id.bytes[10],
                id.bytes[11], id.bytes[12], id.bytes[13], id.bytes[14], id.bytes[15]);
  return text;
}

bool FindDevice(const std::string& name, DeviceId* id) {
  for (const DirectSoundDevice& d : ListDirectSoundCaptureDevices()) {
    const std::string text = GuidText(d.id);
    if (name.size() == text.size()) {
      bool same = true;
      for (size_t i = 0; i < text.size() && same; ++i)  // hex digits in either case
        same = (name[i] | 0x20) == (text[i] | 0x20);
      if (same) {
        *id = d.id;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

const char* const kSystemSourcePrefix = "win32:";

std::shared_ptr<AudioBackend> MakeSystemAudioBackend(const std::string& device) {
  DeviceId id{};
  if (!device.empty() && FindDevice(device, &id)) return MakeDirectSoundBackend(&id);
  return MakeDirectSoundBackend(nullptr);
}

bool SystemCaptureDeviceExists(const std::string& device) {
  DeviceId id{};
  return !device.empty() && FindDevice(device, &id);
}

std::vector<SystemCaptureSource> ListSystemCaptureSources() {
  std::vector<SystemCaptureSource> sources;
  for (const DirectSoundDevice& d : ListDirectSoundCaptureDevices())
    sources.push_back(SystemCaptureSource{kSystemSourcePrefix + GuidText(d.id), Utf16To8(d.description)});
  if (!sources.empty()) sources.push_back(SystemCaptureSource{"default", "The system's default capture device"});
  return sources;
}

}  // namespace talkline
