// The Windows build's system backend until the DirectSound backend lands: a
// machine without capture devices, so a talk shows its message and the
// driver check fails, while the virtual sources work.
#include "talkline/platform/system_audio.h"

namespace talkline {
namespace {

class NoCaptureBackend : public AudioBackend {
 public:
  uint32_t WaveInDeviceCount() override { return 0; }
  AudioResult RecordingLineFirstSource(uint32_t, RecordingLineSource*) override { return kAudioErrNoDriver; }
  AudioResult EnumerateCaptureDevices(CaptureDeviceCallback callback, void* context) override {
    if (callback) callback(nullptr, u"Primary Sound Capture Driver", u"", context);
    return kAudioOk;
  }
  AudioResult CreateCaptureDevice(const DeviceId&, std::unique_ptr<CaptureDevice>*) override {
    return kAudioErrNoDriver;
  }
  AudioResult SetSpeakerVolume(uint32_t) override { return kAudioErrNoDriver; }
};

}  // namespace

const char* const kSystemSourcePrefix = "win32:";

std::shared_ptr<AudioBackend> MakeSystemAudioBackend(const std::string&) {
  return std::make_shared<NoCaptureBackend>();
}

bool SystemCaptureDeviceExists(const std::string&) { return false; }

std::vector<SystemCaptureSource> ListSystemCaptureSources() { return {}; }

}  // namespace talkline
