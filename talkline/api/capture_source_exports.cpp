// The capture source exports: which backend the next talk captures from,
// and the list of sources the machine offers.
#include <string>
#include <vector>

#include "talkline.h"
#include "talkline/api/catch_all.h"
#include "talkline/platform/audio_backend.h"
#include "talkline/platform/system_audio.h"
#include "talkline/platform/virtual_backend.h"
#include "talkline/talk/talk_state.h"

namespace talkline {
namespace {

std::shared_ptr<AudioBackend> MakeSource(const std::string& source) {
  if (source == "default") return MakeSystemAudioBackend(std::string());
  const std::string prefix = kSystemSourcePrefix;
  if (source.compare(0, prefix.size(), prefix) == 0) {
    const std::string device = source.substr(prefix.size());
    if (!SystemCaptureDeviceExists(device)) return nullptr;
    return MakeSystemAudioBackend(device);
  }
  return MakeVirtualBackend(source);
}

int32_t SetCaptureSource(const char* source) {
  if (TalkRuns()) return -2;
  if (!source) return -1;
  std::shared_ptr<AudioBackend> backend = MakeSource(source);
  if (!backend) return -1;
  if (TalkRuns()) return -2;  // a talk started while the source was checked
  InstallAudioBackend(std::move(backend));
  return 1;
}

// The list is made whole before the first report, so running out of memory
// reports nothing (0).
int32_t ListCaptureSources(talkline_source_found found, void* context) {
  const std::vector<SystemCaptureSource> sources = ListSystemCaptureSources();
  int32_t count = 0;
  for (const SystemCaptureSource& s : sources) {
    if (found) found(s.source.c_str(), s.description.c_str(), context);
    ++count;
  }
  return count;
}

}  // namespace
}  // namespace talkline

using namespace talkline;

extern "C" {

TALKLINE_API int32_t TALKLINE_CALL AudioRecord_SetCaptureSource(const char* source) {
  return CatchAll(-1, [&] { return SetCaptureSource(source); });
}

TALKLINE_API int32_t TALKLINE_CALL AudioRecord_ListCaptureSources(talkline_source_found found, void* context) {
  return CatchAll(0, [&] { return ListCaptureSources(found, context); });
}

}  // extern "C"
