// Capture thread entry point: device selection, then the capture engine, on
// the backend current when the talk starts (kept for the whole talk).
#include "talkline/capture/capture_thread.h"

#include "talkline/capture/capture_engine.h"
#include "talkline/capture/device_selection.h"
#include "talkline/talk/talk_params.h"

namespace talkline {

uint32_t CaptureThreadMain(void* talkParams) {
  const TalkParams& params = *static_cast<const TalkParams*>(talkParams);
  uint64_t generation = 0;
  std::shared_ptr<AudioBackend> backend = CurrentAudioBackend(&generation);
  SelectCaptureDevice(*backend, generation);
  RunCaptureEngine(params, *backend, SelectedCaptureDevice());
  return 0;
}

}  // namespace talkline
