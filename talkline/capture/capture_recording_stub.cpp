// Stand-in for the raw capture recording until the diagnostic recordings
// land (they replace this file): it opens and discards what it is given.
#include "talkline/capture/capture_recording_hook.h"

namespace talkline {
namespace {

class DiscardingRecording : public CaptureRecording {
 public:
  void Append(const uint8_t*, uint32_t) override {}
};

}  // namespace

std::unique_ptr<CaptureRecording> OpenCaptureRecording(const TalkParams&) {
  return std::make_unique<DiscardingRecording>();
}

}  // namespace talkline
