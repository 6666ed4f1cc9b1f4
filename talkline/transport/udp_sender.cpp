// UDP sender thread entry point. Until the UDP sender lands it ends at once,
// as a thread whose setup failed (its alive flag untouched).
#include "talkline/api/worker_threads.h"

namespace talkline {

uint32_t UdpSenderThreadMain(void*) { return 0; }

}  // namespace talkline
