// Capture thread entry point. Until the capture engine lands it ends at once,
// as a thread whose setup failed (its alive flag untouched).
#include "talkline/api/worker_threads.h"

namespace talkline {

uint32_t CaptureThreadMain(void*) { return 0; }

}  // namespace talkline
