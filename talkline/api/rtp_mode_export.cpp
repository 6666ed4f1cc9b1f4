// The UDP talk's header mode: the fixed header or standard RTP, taken by
// the next start call.
#include "talkline.h"
#include "talkline/api/catch_all.h"
#include "talkline/talk/talk_state.h"

using namespace talkline;

extern "C" {

TALKLINE_API int32_t TALKLINE_CALL AudioRecord_SetRtpMode(int32_t mode) {
  return CatchAll(-1, [&] {
    if (TalkRuns()) return -2;
    if (mode != 0 && mode != 1) return -1;
    g_talkState.rtpMode.store(mode, std::memory_order_relaxed);
    return 1;
  });
}

}  // extern "C"
