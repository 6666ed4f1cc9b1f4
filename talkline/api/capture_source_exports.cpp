// The capture source exports: which backend the next talk captures from,
// and the list of sources the machine offers.
#include <string>

#include "talkline.h"
#include "talkline/api/talk_state.h"
#include "talkline/platform/alsa_backend.h"
#include "talkline/platform/audio_backend.h"
#include "talkline/platform/virtual_backend.h"

namespace talkline {
namespace {

std::shared_ptr<AudioBackend> MakeSource(const std::string& source) {
  if (source == "default") return MakeAlsaBackend(std::string());
  if (source.compare(0, 5, "alsa:") == 0) {
    const std::string pcm = source.substr(5);
    if (pcm.empty() || AlsaPcmMissing(pcm)) return nullptr;
    return MakeAlsaBackend(pcm);
  }
  return MakeVirtualBackend(source);
}

}  // namespace
}  // namespace talkline

using namespace talkline;

extern "C" {

TALKLINE_API int32_t TALKLINE_CALL AudioRecord_SetCaptureSource(const char* source) {
  if (TalkRuns()) return -2;
  if (!source) return -1;
  std::shared_ptr<AudioBackend> backend = MakeSource(source);
  if (!backend) return -1;
  if (TalkRuns()) return -2;  // a talk started while the source was checked
  InstallAudioBackend(std::move(backend));
  return 1;
}

TALKLINE_API int32_t TALKLINE_CALL AudioRecord_ListCaptureSources(talkline_source_found found, void* context) {
  int32_t count = 0;
  for (const AlsaCaptureSource& s : ListAlsaCaptureDevices()) {
    const std::string source = "alsa:" + s.pcm;
    if (found) found(source.c_str(), s.description.c_str(), context);
    ++count;
  }
  // default is offered when the machine has a capture device or the default
  // PCM opens (a sound server without cards); on a machine without sound
  // nothing is reported.
  const AudioResult probe = count > 0 ? kAudioOk : ProbeAlsaCapturePcm("default");
  if (probe == kAudioOk || probe == kAudioErrAllocated) {
    if (found) found("default", "The system's default capture device", context);
    ++count;
  }
  return count;
}

}  // extern "C"
